// The statements that create the schema of the current version.
#pragma once

#include <array>

namespace vel::customerdb::detail {

// Ids come from AUTOINCREMENT and are never reused. Dates are ISO-8601 texts, memos TEXT.
inline constexpr std::array<const char*, 9> kCreateSchema = {
    "CREATE TABLE audio ("
    " ID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " CustomerID INTEGER,"
    " Changed TEXT,"
    " DataLeft TEXT,"
    " DataRight TEXT,"
    " Coment TEXT)",
    "CREATE UNIQUE INDEX iCustomer ON audio (CustomerID)",
    "CREATE TABLE customers ("
    " CustomerID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " LastName TEXT NOT NULL,"
    " LastNameKey TEXT NOT NULL,"
    " FirstName TEXT,"
    " Sex INTEGER,"
    " Adress1 TEXT,"
    " Adress2 TEXT,"
    " ZIP TEXT,"
    " City TEXT,"
    " State TEXT,"
    " Country TEXT,"
    " Phone_Home TEXT,"
    " Phone_Work TEXT,"
    " Notes TEXT,"
    " BirthDate TEXT,"
    " Health_insurance TEXT,"
    " First_Created TEXT NOT NULL,"
    " Changed TEXT NOT NULL)",
    "CREATE INDEX ILastName ON customers (LastName, FirstName)",
    "CREATE INDEX IDateOrder ON customers (Changed DESC)",
    "CREATE INDEX ILastNameKey ON customers (LastNameKey, LastName, FirstName)",
    "CREATE TABLE sessions ("
    " CustomerID INTEGER REFERENCES customers (CustomerID),"
    " SessionID INTEGER PRIMARY KEY AUTOINCREMENT,"
    " SessionName TEXT,"
    " Date TEXT,"
    " DeviceNameLeft TEXT,"
    " DeviceNameRight TEXT,"
    " DeviceDataLeft TEXT,"
    " DeviceDataRight TEXT)",
    "CREATE UNIQUE INDEX iSessionKey ON sessions (CustomerID, SessionID)",
    "CREATE INDEX iClient ON sessions (CustomerID, Date DESC)",
};

}  // namespace vel::customerdb::detail

// Standard texts of the HRESULTs and Win32 codes that this system produces.
#include <cstdio>

#include "vel/com/errorinfo.h"

namespace {

// Pairs a code with its fixed message. Entries live in a constant array, so no lookup allocates
// anything until the result string is built.
struct Entry {
    HRESULT hr;
    const char* text;
};

// Searched linearly from the top, so if a code were listed twice, its first text would win. The
// HRESULT_FROM_WIN32 entries cover the Win32 statuses that registry and module errors are
// converted from, such as ERROR_CANTOPEN from a failed key open, so those messages read as text
// and not as a number.
constexpr Entry kTexts[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "The operation completed with a false result."},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_BOUNDS, "The operation attempted to access data outside the valid range"},
    {E_ACCESSDENIED, "Access is denied."},
    {E_HANDLE, "The handle is invalid."},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
    {REGDB_E_READREGDB, "Could not read key from registry"},
    {REGDB_E_WRITEREGDB, "Could not write key to registry"},
    {REGDB_E_KEYMISSING, "Could not find the key in the registry"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CAT_E_CATIDNOEXIST, "Category does not exist"},
    {CAT_E_NODESCRIPTION, "Description not found"},
    {SELFREG_E_TYPELIB, "Failed to register the type library"},
    {SELFREG_E_CLASS, "Failed to register the class"},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    {CO_E_CLASSSTRING, "Invalid class string"},
    {CO_E_DLLNOTFOUND, "Module for the in-process server not found"},
    {CO_E_ERRORINDLL, "Error in the module of the in-process server"},
    {CO_E_OBJNOTREG, "Object is not registered"},
    {RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
    {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, "Member not found."},
    {DISP_E_PARAMNOTFOUND, "Parameter not found."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_UNKNOWNNAME, "Unknown name."},
    {DISP_E_BADVARTYPE, "Bad variable type."},
    {DISP_E_EXCEPTION, "Exception occurred."},
    {DISP_E_OVERFLOW, "Out of present range."},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_ARRAYISLOCKED, "Memory is locked."},
    {DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
    {TYPE_E_ELEMENTNOTFOUND, "Element not found."},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified."},
    {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified."},
    {HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), "Not enough memory resources are available to process this command."},
    {HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "The data is invalid."},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "The specified module could not be found."},
    {HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), "The specified procedure could not be found."},
    {HRESULT_FROM_WIN32(ERROR_MORE_DATA), "More data is available."},
    {HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS), "No more data is available."},
    {HRESULT_FROM_WIN32(ERROR_BADDB), "The configuration registry database is corrupt."},
    {HRESULT_FROM_WIN32(ERROR_CANTOPEN), "The configuration registry key could not be opened."},
    {HRESULT_FROM_WIN32(ERROR_CANTREAD), "The configuration registry key could not be read."},
    {HRESULT_FROM_WIN32(ERROR_CANTWRITE), "The configuration registry key could not be written."},
    {HRESULT_FROM_WIN32(ERROR_KEY_DELETED), "Illegal operation attempted on a registry key that has been marked for deletion."},
};

}  // namespace

namespace vel {

// An unlisted code is formatted as "Error 0x" followed by eight uppercase hex digits; for example,
// 0x80041234 gives "Error 0x80041234". The cast to unsigned prints failure codes, which are
// negative as HRESULTs, as their full 32-bit pattern with no minus sign.
std::string hresultText(HRESULT hr) {
    for (const Entry& e : kTexts)
        if (e.hr == hr) return e.text;
    char buf[32];
    std::snprintf(buf, sizeof buf, "Error 0x%08X", static_cast<unsigned>(hr));
    return buf;
}

}  // namespace vel

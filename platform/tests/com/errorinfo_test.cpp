/*
 * Tests the per-thread COM error info and the helpers built on it. setErrorInfo publishes an error
 * object, and GetErrorInfo hands it over and empties the slot. safecall turns a body's return
 * value or exception into an HRESULT plus error info. OleCheck turns a failing HRESULT back into
 * an OleError, carrying the thread's error info or the standard text from hresultText.
 * takeErrorInfo is the shared reader: it takes the current thread's entry and converts each field
 * to UTF-8.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "vel/com/errorinfo.h"

namespace {

using vel::BStr;
using vel::ComPtr;

// A fixed GUID whose value only needs to round-trip through the error object.
constexpr GUID kGuid = vel::guid("{11111111-2222-3333-4444-555555555555}");

struct Taken {
    HRESULT getResult;
    std::string source, description, helpFile;
    GUID guid = GUID_NULL;
    DWORD helpContext = 0;
};

// GetErrorInfo is called once, so reading also clears the thread's slot; when nothing was set it
// returns S_FALSE and the fields keep their empty defaults.
Taken takeErrorInfo() {
    ComPtr<IErrorInfo> info;
    // The GetErrorInfo result is kept so tests can tell "no error info" (S_FALSE) from an object
    // that has empty fields.
    Taken t{GetErrorInfo(0, info.put()), {}, {}, {}};
    if (info) {
        BStr s, d, h;
        info->GetSource(s.put());
        info->GetDescription(d.put());
        info->GetHelpFile(h.put());
        info->GetGUID(&t.guid);
        info->GetHelpContext(&t.helpContext);
        t.source = s.utf8();
        t.description = d.utf8();
        t.helpFile = h.utf8();
    }
    return t;
}

TEST(ErrorInfo, GetErrorInfoHandsOverAndClears) {
    // The description ends in a UTF-8 multibyte character, checking that converting to BSTR and
    // back with utf8 keeps non-ASCII text.
    vel::setErrorInfo(kGuid, "Src", "Beschreibung \xC3\xBC", "help.chm", 17);
    Taken t = takeErrorInfo();
    EXPECT_EQ(t.getResult, S_OK);
    EXPECT_EQ(t.source, "Src");
    EXPECT_EQ(t.description, "Beschreibung \xC3\xBC");
    EXPECT_EQ(t.helpFile, "help.chm");
    EXPECT_EQ(t.guid, kGuid);
    EXPECT_EQ(t.helpContext, 17u);

    // none is preset to a non-null value so the check proves GetErrorInfo writes null once the
    // slot is empty.
    IErrorInfo* none = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &none), S_FALSE);
    EXPECT_EQ(none, nullptr);
}

TEST(ErrorInfo, IsPerThread) {
    vel::setErrorInfo(GUID_NULL, "main", "set on the main thread");
    Taken other;
    // The worker sees S_FALSE even though the main thread set info, and the info the worker sets
    // does not replace the main thread's.
    std::thread([&] {
        other = takeErrorInfo();
        vel::setErrorInfo(GUID_NULL, "worker", "set on the worker");
    }).join();
    EXPECT_EQ(other.getResult, S_FALSE);
    Taken mine = takeErrorInfo();
    EXPECT_EQ(mine.getResult, S_OK);
    EXPECT_EQ(mine.description, "set on the main thread");
}

TEST(ErrorInfo, SetErrorInfoNullClearsAndObjectOffersBothInterfaces) {
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    // A null description is accepted and read as empty.
    ASSERT_EQ(create->SetDescription(nullptr), S_OK);  // null reads as empty
    ComPtr<IErrorInfo> info = create.as<IErrorInfo>();
    ASSERT_TRUE(info);
    // The same object answers both IErrorInfo and ICreateErrorInfo, in either direction.
    EXPECT_TRUE(info.as<ICreateErrorInfo>());
    ASSERT_EQ(SetErrorInfo(0, info.get()), S_OK);
    // Passing null after an object was set clears the slot, so the following take returns S_FALSE.
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(takeErrorInfo().getResult, S_FALSE);
}

struct SafecallCase {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT expected;
    bool errorInfo;
    const char* description;
};

TEST(Safecall, TranslatesEachKindOfFailure) {
    // Each case gives the expected HRESULT, whether error info should exist, and its description.
    // Without a default code, safecall uses E_FAIL. An OleError keeps its own code unless that
    // code is a success, in which case the default is used. bad_alloc becomes E_OUTOFMEMORY with
    // no info, and a non-standard throw gets the default code with no info.
    const SafecallCase cases[] = {
        {"void body", [] { return vel::safecall([] {}); }, S_OK, false, ""},
        {"HRESULT body", [] { return vel::safecall([] { return S_FALSE; }); }, S_FALSE, false, ""},
        {"OleError",
         [] {
             // Both code and text come from the thrown OleError, so the default E_UNEXPECTED goes
             // unused.
             return vel::safecall(E_UNEXPECTED, []() -> HRESULT { throw vel::OleError(SELFREG_E_CLASS, "Src", "own text"); });
         },
         SELFREG_E_CLASS, true, "own text"},
        {"OleError without text",
         [] { return vel::safecall(E_UNEXPECTED, [] { throw vel::OleError(E_ACCESSDENIED); }); },
         E_ACCESSDENIED, true, "Access is denied."},
        {"OleError with a success code",
         [] { return vel::safecall(E_UNEXPECTED, [] { throw vel::OleError(S_OK, "", "odd"); }); },
         E_UNEXPECTED, true, "odd"},
        {"bad_alloc", [] { return vel::safecall(E_UNEXPECTED, [] { throw std::bad_alloc(); }); }, E_OUTOFMEMORY,
         false, ""},
        {"runtime_error", [] { return vel::safecall(E_UNEXPECTED, [] { throw std::runtime_error("boom"); }); },
         E_UNEXPECTED, true, "boom"},
        {"default failure", [] { return vel::safecall([] { throw std::logic_error("logic"); }); }, E_FAIL, true,
         "logic"},
        {"unknown throw", [] { return vel::safecall(E_UNEXPECTED, [] { throw 42; }); }, E_UNEXPECTED, false, ""},
    };
    for (const SafecallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // When a failing case expects no info, getting S_FALSE here proves that safecall removed
        // the stale entry.
        vel::setErrorInfo(GUID_NULL, "", "stale");  // a failure never leaves an older error behind
        HRESULT hr = c.call();
        EXPECT_EQ(hr, c.expected);
        if (SUCCEEDED(hr)) {
            // Successful cases are not inspected; clearing keeps the stale entry from outliving
            // the case.
            vel::clearErrorInfo();
            continue;
        }
        Taken t = takeErrorInfo();
        EXPECT_EQ(t.getResult == S_OK, c.errorInfo);
        EXPECT_EQ(t.description, c.description);
    }
}

TEST(OleCheck, ThrowsWithTheThreadsErrorInfoOrTheStandardText) {
    // S_FALSE is a success code, so nothing is thrown.
    EXPECT_NO_THROW(vel::OleCheck(S_FALSE));

    vel::setErrorInfo(kGuid, "Src", "from the callee", "h.hlp", 5);
    try {
        vel::OleCheck(E_UNEXPECTED);
        FAIL() << "no throw";
    } catch (const vel::OleError& e) {
        EXPECT_EQ(e.hr, E_UNEXPECTED);
        EXPECT_EQ(e.source, "Src");
        EXPECT_EQ(e.description, "from the callee");
        EXPECT_STREQ(e.what(), "from the callee");
        EXPECT_EQ(e.guid, kGuid);
        EXPECT_EQ(e.helpFile, "h.hlp");
        EXPECT_EQ(e.helpContext, 5u);
    }
    // Building the exception consumed the thread's error info.
    EXPECT_EQ(takeErrorInfo().getResult, S_FALSE) << "OleCheck takes the error info";

    try {
        // With no error info left, OleCheck falls back to hresultText's wording and an empty
        // source.
        vel::OleCheck(E_FAIL);
        FAIL() << "no throw";
    } catch (const vel::OleError& e) {
        EXPECT_EQ(e.hr, E_FAIL);
        EXPECT_EQ(e.source, "");
        EXPECT_EQ(e.description, "Unspecified error");
        EXPECT_STREQ(e.what(), "Unspecified error");
    }
}

TEST(OleCheck, RoundTripsThroughSafecall) {
    // safecall stores the OleError's fields as error info and returns its code, and OleCheck reads
    // them back, so source, description and GUID survive the round trip.
    HRESULT hr = vel::safecall([] { throw vel::OleError(CAT_E_NODESCRIPTION, "Mgr", "no text", kGuid); });
    try {
        vel::OleCheck(hr);
        FAIL() << "no throw";
    } catch (const vel::OleError& e) {
        EXPECT_EQ(e.hr, CAT_E_NODESCRIPTION);
        EXPECT_EQ(e.source, "Mgr");
        EXPECT_EQ(e.description, "no text");
        EXPECT_EQ(e.guid, kGuid);
    }
}

TEST(HresultText, KnownCodesAndFallback) {
    EXPECT_EQ(vel::hresultText(E_FAIL), "Unspecified error");
    EXPECT_EQ(vel::hresultText(REGDB_E_CLASSNOTREG), "Class not registered");
    // A code with no known text is shown as "Error 0x" followed by eight uppercase hex digits.
    EXPECT_EQ(vel::hresultText(static_cast<HRESULT>(0x8ABC0001u)), "Error 0x8ABC0001");
}

}  // namespace

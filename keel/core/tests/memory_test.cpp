// Memories, request queues and requests.
#include <gtest/gtest.h>

#include <vector>

#include "keel/testing/expect.h"
#include "keel/testing/keel_test_env.h"
#include "vel/com/safearray.h"
#include "vel/com/variant.h"

namespace {

using keel::testing::KeelTestEnv;

// Reads at most 64 bytes and trims the vector to the count GetData reports. Every request in these
// tests holds fewer bytes than that.
std::vector<uint8_t> bytesOf(IRequest* r) {
    std::vector<uint8_t> out(64);
    LONG actual = -1;
    EXPECT_EQ(r->GetData(static_cast<LONG>(out.size()), out.data(), &actual), S_OK);
    out.resize(static_cast<size_t>(actual));
    return out;
}

// Builds a one-dimensional VT_UI1 array with the given lower bound. The caller owns the array and
// must destroy it.
SAFEARRAY* byteArray(const std::vector<uint8_t>& bytes, LONG lowerBound = 0) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, lowerBound, static_cast<ULONG>(bytes.size()));
    void* p = nullptr;
    SafeArrayAccessData(a, &p);
    std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(p));
    SafeArrayUnaccessData(a);
    return a;
}

// Reads cElements bytes of the first dimension from the start of the data, whatever the lower
// bound. It expects a one-dimensional byte array.
std::vector<uint8_t> arrayBytes(SAFEARRAY* a) {
    std::vector<uint8_t> out(a->rgsabound[0].cElements);
    void* p = nullptr;
    SafeArrayAccessData(a, &p);
    std::copy_n(static_cast<uint8_t*>(p), out.size(), out.begin());
    SafeArrayUnaccessData(a);
    return out;
}

class Memories : public ::testing::Test {
protected:
    // Builds a controller info and a one-parameter list. The parameter is "Valid": range 0 to 1,
    // created with 0, then set to 1. From these it makes a resistor-type memory and keeps that
    // memory's request queue in requests_.
    void SetUp() override {
        auto core = env_.core();
        vel::BStr name("KC7302"), pname("Valid"), units("");
        ASSERT_EQ(core->CreateControllerInfo(name.get(), 5, info_.put()), S_OK);
        ASSERT_EQ(core->CreateParameterList(params_.put()), S_OK);
        vel::ComPtr<ICreateParameter> p;
        ASSERT_EQ(core->CreateParameter(pname.get(), 0, 1, 0, fSingleBit, units.get(), p.put()), S_OK);
        param_ = p.as<IParameter>();
        ASSERT_EQ(param_->put_Value(1), S_OK);
        ASSERT_EQ(params_->Add(param_.get()), S_OK);
        vel::ComPtr<IMemory> m;
        // The memory takes the IParameters view of the list the fixture filled through
        // ICreateParameters.
        ASSERT_EQ(core->CreateMemory(info_.get(), params_.as<IParameters>().get(), fResistor, m.put()), S_OK);
        memory_ = m.as<IMemory2>();
        ASSERT_EQ(memory_->get_Requests(requests_.put()), S_OK);
    }

    // On failure the failure is recorded and a null pointer comes back, so callers that
    // dereference it crash rather than continue.
    vel::ComPtr<IRequest> item(IRequests* q, LONG i) {
        vel::ComPtr<IRequest> r;
        EXPECT_EQ(q->get_Item(i, r.put()), S_OK);
        return r;
    }
    // Stays -1 if get_Count fails.
    static LONG count(IRequests* q) {
        LONG n = -1;
        EXPECT_EQ(q->get_Count(&n), S_OK);
        return n;
    }

    KeelTestEnv env_;
    vel::ComPtr<IControllerInfo> info_;
    vel::ComPtr<ICreateParameters> params_;
    vel::ComPtr<IParameter> param_;
    vel::ComPtr<IMemory2> memory_;
    vel::ComPtr<IRequests> requests_;
};

// The copy shares the controller info and keeps the type. The parameter collection and its
// parameter are new objects, and the request queue is always new. The copied parameter's value and
// default are both 1, the source's current value rather than its initial 0.
TEST_F(Memories, CopyCopiesParametersAndOptionallyRequests) {
    const uint8_t data[] = {1, 2, 3};
    // AddRequest takes address, subaddress, absolute flag, byte count and bytes. The second
    // request takes only the first byte.
    ASSERT_EQ(requests_->AddRequest(0x10, 2, VARIANT_FALSE, 3, data), S_OK);
    ASSERT_EQ(requests_->AddRequest(0x20, 0, VARIANT_TRUE, 1, data), S_OK);

    for (VARIANT_BOOL include : {VARIANT_FALSE, VARIANT_TRUE}) {
        SCOPED_TRACE(include ? "with requests" : "without requests");
        vel::ComPtr<IMemory> copy;
        ASSERT_EQ(memory_->Copy(include, copy.put()), S_OK);
        vel::ComPtr<IControllerInfo> info;
        EXPECT_EQ(copy->get_ControllerInfo(info.put()), S_OK);
        EXPECT_EQ(info.get(), info_.get());
        // Starts at a different constant so the check proves get_Type wrote fResistor.
        MemoryConstants type = fControl;
        EXPECT_EQ(copy->get_Type(&type), S_OK);
        EXPECT_EQ(type, fResistor);

        vel::ComPtr<IParameters> params;
        ASSERT_EQ(copy->get_Parameters(params.put()), S_OK);
        // Cast to void* because the two pointers have different interface types and could not be
        // compared otherwise.
        EXPECT_NE(static_cast<void*>(params.get()), static_cast<void*>(params_.get()));
        vel::Variant zero(0);
        vel::ComPtr<IParameter> p;
        ASSERT_EQ(params->get_Item(zero.ptr(), p.put()), S_OK);
        EXPECT_NE(p.get(), param_.get());
        LONG value = 0, def = 0;
        p->get_Value(&value);
        p.as<IParameter2>()->get_DefaultValue(&def);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(def, 1);

        vel::ComPtr<IRequests> queue;
        ASSERT_EQ(copy.as<IMemory2>()->get_Requests(queue.put()), S_OK);
        EXPECT_NE(queue.get(), requests_.get());
        // Without requests the queue is present but empty.
        if (!include) {
            EXPECT_EQ(count(queue.get()), 0);
            continue;
        }
        ASSERT_EQ(count(queue.get()), 2);
        auto copied = item(queue.get(), 0);
        auto original = item(requests_.get(), 0);
        EXPECT_NE(copied.get(), original.get());
        LONG address = 0, sub = 0;
        // Starts TRUE so reading FALSE shows the flag was copied.
        VARIANT_BOOL absolute = VARIANT_TRUE;
        copied->get_Address(&address);
        copied->get_SubAddress(&sub);
        copied->get_AbsoluteAddress(&absolute);
        EXPECT_EQ(address, 0x10);
        EXPECT_EQ(sub, 2);
        EXPECT_EQ(absolute, VARIANT_FALSE);
        EXPECT_EQ(bytesOf(copied.get()), (std::vector<uint8_t>{1, 2, 3}));
        const uint8_t other[] = {9};
        // Writing one byte into the copied request leaves the original's three bytes as they were,
        // so each copied request owns its data.
        ASSERT_EQ(copied->SetData(1, other), S_OK);
        EXPECT_EQ(bytesOf(original.get()), (std::vector<uint8_t>{1, 2, 3}));
    }
}

// Adding an existing request to a second memory's queue stores that same object. Data set through
// the second queue is read back through the first.
TEST_F(Memories, OneRequestInTwoQueuesIsOneObject) {
    ASSERT_EQ(requests_->AddRequest(1, 0, VARIANT_FALSE, 0, nullptr), S_OK);
    auto request = item(requests_.get(), 0);
    vel::ComPtr<IMemory> second;
    // A memory may be created with a null parameter collection.
    ASSERT_EQ(env_.core()->CreateMemory(info_.get(), nullptr, fStorage, second.put()), S_OK);
    vel::ComPtr<IRequests> other;
    ASSERT_EQ(second.as<IMemory2>()->get_Requests(other.put()), S_OK);
    ASSERT_EQ(other->Add(request.get()), S_OK);
    // A null request is refused with E_POINTER.
    EXPECT_EQ(other->Add(nullptr), E_POINTER);

    const uint8_t data[] = {7, 8};
    ASSERT_EQ(item(other.get(), 0)->SetData(2, data), S_OK);
    EXPECT_EQ(bytesOf(item(requests_.get(), 0).get()), (std::vector<uint8_t>{7, 8}));
    // A memory made without parameters gives a null reference.
    vel::ComPtr<IParameters> none;
    EXPECT_EQ(second->get_Parameters(none.put()), S_OK);
    EXPECT_FALSE(none);
}

// Each SetData replaces the whole data, so it can grow or shrink: 4, then 2, then 6, then 6 bytes.
TEST_F(Memories, RequestDataFollowsTheLastSetData) {
    ASSERT_EQ(requests_->AddRequest(1, 0, VARIANT_FALSE, 0, nullptr), S_OK);
    auto r = item(requests_.get(), 0);
    EXPECT_EQ(bytesOf(r.get()), std::vector<uint8_t>{});

    const std::vector<std::vector<uint8_t>> steps = {{1, 2, 3, 4}, {5, 6}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16, 17, 18}};
    for (const auto& step : steps) {
        ASSERT_EQ(r->SetData(static_cast<LONG>(step.size()), step.data()), S_OK);
        EXPECT_EQ(bytesOf(r.get()), step);
    }
    // A negative count with a null buffer is accepted and leaves the data empty.
    EXPECT_EQ(r->SetData(-3, nullptr), S_OK);
    EXPECT_EQ(bytesOf(r.get()), std::vector<uint8_t>{});

    ASSERT_EQ(r->SetData(3, steps[0].data()), S_OK);
    uint8_t two[2] = {};
    LONG actual = -1;
    // With 3 bytes held and room for 2, GetData copies 2 and reports 2. With room for 0 and a null
    // buffer, it reports 0.
    EXPECT_EQ(r->GetData(2, two, &actual), S_OK);
    EXPECT_EQ(actual, 2);
    EXPECT_EQ(r->GetData(0, nullptr, &actual), S_OK);
    EXPECT_EQ(actual, 0);
}

TEST_F(Memories, SafeArraysInAndOut) {
    ASSERT_EQ(requests_->AddRequest(1, 0, VARIANT_FALSE, 0, nullptr), S_OK);
    auto r = item(requests_.get(), 0);

    // Lower bound 1: the bytes are taken from the first element on.
    SAFEARRAY* one = byteArray({4, 5, 6}, 1);
    // A count of -1 takes every element. A count of 2 takes the first two. A count of 4 over 3
    // elements is refused, and the data set before is kept.
    EXPECT_EQ(r->SetDataSafe(&one, -1), S_OK);
    EXPECT_EQ(bytesOf(r.get()), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(r->SetDataSafe(&one, 2), S_OK);
    EXPECT_EQ(bytesOf(r.get()), (std::vector<uint8_t>{4, 5}));
    keel::testing::expectCoreError(r->SetDataSafe(&one, 4), "The array must be as large as specified.",
                                   keel::KEEL_E_INVALIDCALL);
    EXPECT_EQ(bytesOf(r.get()), (std::vector<uint8_t>{4, 5}));
    SafeArrayDestroy(one);

    // Each bound is {cElements, lLbound}, giving a 2×2 array.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* square = SafeArrayCreate(VT_UI1, 2, bounds);
    keel::testing::expectCoreError(r->SetDataSafe(&square, -1), "The array must be one-dimensional.",
                                   keel::KEEL_E_INVALIDCALL);
    // The queue's Safe member takes the bytes the same way; a refused array appends nothing.
    keel::testing::expectCoreError(requests_->AddRequestSafe(2, 0, VARIANT_FALSE, &square, -1),
                                   "The array must be one-dimensional.", keel::KEEL_E_INVALIDCALL);
    EXPECT_EQ(count(requests_.get()), 1);
    SafeArrayDestroy(square);
    SAFEARRAY* null = nullptr;
    // A pointer to a null array and a null pointer are both accepted as no-ops; the bytes stay {4,
    // 5}.
    EXPECT_EQ(r->SetDataSafe(&null, -1), S_OK);
    EXPECT_EQ(r->SetDataSafe(nullptr, -1), S_OK);
    EXPECT_EQ(bytesOf(r.get()), (std::vector<uint8_t>{4, 5}));

    // Out: made as large as Max, shrunk to the bytes copied.
    for (auto [max, expected] : {std::pair<LONG, std::vector<uint8_t>>{10, {4, 5}}, {1, {4}}, {0, {}}}) {
        SAFEARRAY* out = nullptr;
        ASSERT_EQ(r->GetDataSafe(max, &out), S_OK);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(SafeArrayGetDim(out), 1u);
        LONG lb = -1;
        SafeArrayGetLBound(out, 1, &lb);
        EXPECT_EQ(lb, 0);
        EXPECT_EQ(arrayBytes(out), expected) << max;
        // An array already present is refused before anything is done.
        SAFEARRAY* kept = out;
        // GetDataSafe refuses an array that is already present and leaves it in out, so the test's
        // destroy below frees it exactly once.
        keel::testing::expectPlainFailure(r->GetDataSafe(max, &out), keel::KEEL_E_INVALIDCALL);
        EXPECT_EQ(out, kept);
        SafeArrayDestroy(out);
    }
    // A null out pointer is refused.
    keel::testing::expectPlainFailure(r->GetDataSafe(4, nullptr), keel::KEEL_E_INVALIDCALL);

    SAFEARRAY* bytes = byteArray({1, 2, 3});
    // Count 2 takes the first two of three bytes. The request still reads {1, 2} after the source
    // array is destroyed, so it holds its own copy.
    EXPECT_EQ(requests_->AddRequestSafe(3, 4, VARIANT_TRUE, &bytes, 2), S_OK);
    SafeArrayDestroy(bytes);
    ASSERT_EQ(count(requests_.get()), 2);
    EXPECT_EQ(bytesOf(item(requests_.get(), 1).get()), (std::vector<uint8_t>{1, 2}));
}

TEST_F(Memories, QueueItemsAndClear) {
    vel::ComPtr<IRequest> none;
    // An empty queue refuses index 0, and a non-empty one refuses -1.
    keel::testing::expectCoreError(requests_->get_Item(0, none.put()), "Index out of bounds.");
    ASSERT_EQ(requests_->AddRequest(1, 0, VARIANT_FALSE, 0, nullptr), S_OK);
    keel::testing::expectCoreError(requests_->get_Item(-1, none.put()), "Index out of bounds.");
    LONG actual = -1;
    // An empty request with a null buffer reports 0 bytes copied, even when 5 are allowed.
    EXPECT_EQ(item(requests_.get(), 0)->GetData(5, nullptr, &actual), S_OK);
    EXPECT_EQ(actual, 0);
    EXPECT_EQ(requests_->Clear(), S_OK);
    EXPECT_EQ(count(requests_.get()), 0);
}

}  // namespace

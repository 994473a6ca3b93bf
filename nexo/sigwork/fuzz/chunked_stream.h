// An input stream over bytes that hands them out a few at a time, as a file read in pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <istream>
#include <streambuf>

class ChunkedBuffer : public std::streambuf {
public:
    ChunkedBuffer(const char* data, size_t size, size_t chunk) : data_(data), size_(size), chunk_(chunk ? chunk : 1) {}

protected:
    int_type underflow() override {
        if (pos_ >= size_) return traits_type::eof();
        const size_t n = std::min(chunk_, size_ - pos_);
        char* p = const_cast<char*>(data_ + pos_);
        setg(p, p, p + n);
        pos_ += n;
        return traits_type::to_int_type(*p);
    }

private:
    const char* data_;
    size_t size_;
    size_t chunk_;
    size_t pos_ = 0;
};

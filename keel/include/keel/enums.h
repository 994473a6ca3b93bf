// Enumerations of the KEEL vocabulary (32-bit values, numbered from 0).
#pragma once

#include <cstdint>

// The kind of a parameter (IParameter::get_Type).
enum ParameterConstants : int32_t {
    fSingleBit = 0,
    fList = 1,
    fData = 2,
    fTextList = 3,
    fDiscrete = 4,
};

// The type of a memory.
enum MemoryConstants : int32_t {
    fResistor = 0,
    fControl = 1,
    fStorage = 2,
    fScratch = 3,
};

// The ear of the programmer and product utility members.
enum EarConstants : int32_t {
    fLeft = 0,
    fRight = 1,
};

// Which part of the device a memory is built for (IProduct2::GetControllerMemoryEx).
enum LocationConstants : int32_t {
    fRAM = 0,
    fROM = 1,
    fRegisters = 2,
    fROMandRegisters = 3,
};

// Source input type (IProductWithUtilities5).
enum InputTypeConstants : int32_t {
    fINPUT_SINE = 0,
    fINPUT_FLAT = 1,
    fINPUT_SPEECHWEIGHTED = 2,
};

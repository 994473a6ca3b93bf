// The characters (bytes) the chip link's protocol steps need for the operations its line
// benchmarks measure, counted by hand: characters sent plus characters received, generation 2,
// bank 0. Each character is 10 bits on an asynchronous line.
#pragma once

// 512 words read from X:0x0200 (streamed): pointer 4 and pointer 0 saved ('X' word, 'E': 4 out,
// 2 back each), pointer 0 := 0x0200 (one 'X' word: 3), per word 'X' 0x02B4 and 'E' (4 out,
// 2 back), pointer 0 restored (3).
constexpr double kBlockReadCharacters = (4 + 4 + 3 + 512 * 4 + 3) + (2 + 2 + 512 * 2);
// 512 words written to X:0x0200 (the loader; the PC is 0 and no repeat instruction is near):
// the restorable PC (register 5: 'X', 'E'; the words at PC and PC - 1: 'W' word 'P' each; 12 out,
// 6 back), the four saved values ('X' word, 'W' word, '6': 7 each, 28), PC := 0xFFC2 ('F' and 'X'
// words: 6), register 4 := 0 (3), pointer 0 := 0x0200 (3), pointer 7 := 1 (3), pointer 4 cleared
// (3), the four loader words and the four restore words ('F' word, 'W' word, '6': 7 each, 56),
// '7' '2' (2), the words ('2' before the block, then 'F' word and '2' per word: 1 + 512 x 4),
// '2' x 4 and '8' (5), PC := 0 (one 'X' word: 3).
constexpr double kBlockWriteCharacters = (12 + 28 + 6 + 3 + 3 + 3 + 3 + 56 + 2 + 1 + 512 * 4 + 5 + 3) + 6;
// One EEPROM word (register 13's bit 7 set, the controller done at its first look; the chip's
// EEPROM reports the write in progress at the first status poll and done at the second). A single
// data write at Y (pointer 0 saved: 'X', 'E';
// pointer 0 := 0x4000: 'F' and 'X' words; 'F' word; 'X' word; pointer 0 restored: 'X' word) is
// 19 out and 2 back; a single data read (saved, set, 'X' 'E', restored) 17 out and 4 back; an
// EEPROM command is a write and a read (36 out, 6 back); shifting out is a write and a command
// (55, 8); shifting in a command and a read (53, 10). The word: register 13 read (4, 2), write
// enable (shift out, end), the write (shift out 8, 16 and 16 bits, end), two status polls (shift
// out, shift in, end: 144 out, 24 back each).
constexpr double kEepromWordCharacters = (4 + 55 + 36 + 55 + 55 + 55 + 36 + 2 * (55 + 53 + 36)) +
                                         (2 + 8 + 6 + 8 + 8 + 8 + 6 + 2 * (8 + 10 + 6));

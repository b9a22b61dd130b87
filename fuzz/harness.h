// What the three fuzz targets share: streams over the fuzzer's bytes, a private
// working folder, and a check of what a run printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A read-only stream over a copy of the bytes; the caller closes it (before the next
// call, since the copy is reused).
std::FILE* streamOver(const std::uint8_t* data, std::size_t size);

// A writable stream backed by memory, with a real descriptor so that fsync works.
std::FILE* memoryFile();

// Sends standard output into memory from now on, so that every message can be
// checked (GESTREL_FUZZ_ECHO=1 copies it to standard error as well).
void captureStandardOutput();

// Everything printed since the last call; resets the capture.
std::string takeStandardOutput();

// A run that failed must have printed one message line (two for the one numbered
// message that carries a second line); a run that went through must have printed
// nothing. Traps otherwise, so that the fuzzer keeps the input.
void checkOutput(const std::string& output, bool failed);

// A companion program's failure: one line "program: ...", which shows at most 100 bytes
// of any input, so it stays short whatever the input was. Traps otherwise.
void checkToolFailure(const std::string& line, const char* program);

// Stops the fuzzer with the input kept when an invariant does not hold.
void require(bool condition, const char* what);

// Creates a fresh folder under /dev/shm (or /tmp) and makes it the working folder
// for the rest of the process; it is removed at exit.
void enterScratchFolder();

// Removes everything inside the scratch folder.
void emptyScratchFolder();

// Writes a whole file in the working folder.
void writeFile(const char* name, const std::string& text);

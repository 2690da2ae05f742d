// What the small programs the tests start have in common: their own
// arguments, one environment variable, and starting another program with
// their standard handles.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

// An environment variable's value; empty when unset or too long.
std::string variable(const wchar_t* name);

// Waits for a program to start, show its window or end are this many times
// their usual length: TREVALO_WAIT_SCALE, which the emulated 32-bit stage
// sets (a 32-bit program takes a minute to start there); 1 when unset.
DWORD waitScale();

// UTF-8 text in the code page named by TREVALO_FAKE_CODEPAGE (866, say),
// as a console program on a Russian Windows writes its errors; unchanged
// when the variable is unset.
std::string inFakeCodePage(const std::string& text);

// This program's command line split the way CommandLineToArgvW splits it,
// the program's own name first.
std::vector<std::string> ownArguments();

// Start-up information that gives a new process this one's standard handles
// (it must inherit handles).
STARTUPINFOW ownStandardHandles();

// Starts `path` with `arguments` quoted by the engine's rules, inheriting
// this program's standard handles; the new process's handle, or null.
HANDLE startWithStandardHandles(const std::string& path, const std::vector<std::string>& arguments);

// CreateProcessW, made again when Wine refuses the start (the rule of
// tests/wine/wine_faults.h), twice at most, each refusal said with `what`.
// Any other failure, or a third refusal, returns FALSE with GetLastError()
// set.
BOOL createProcessPastWineRefusals(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                                   void* environment, const wchar_t* directory, STARTUPINFOW* startup,
                                   PROCESS_INFORMATION* process, const char* what);

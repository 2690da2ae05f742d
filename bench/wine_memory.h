// A watched program's private bytes under Wine, where GetProcessMemoryInfo
// reports none: they are read from the Linux process that runs the Windows
// one, through drive Z:, less what Wine holds there that Windows would not
// count as the program's (the executable's image, the zeros Wine writes
// into thread stacks).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/handle.h"

// The whole of a small file, or "" when it cannot be opened.
std::string readSmallFile(const std::string& path);

// The folder under Z:\proc of the Linux process whose command line starts
// with `program`, or "" when there is none (not under Wine).
std::string linuxProcessOf(const std::string& program);

// The executable image's share of the Linux process's anonymous memory.
double imageMiB(const std::string& linuxProcess, const std::string& program);

// The anonymous pages in the mappings of the Windows modules Wine loads
// from its own files (its DLLs and drivers), in MiB: the pages of a module
// loaded away from its preferred base that the relocation wrote. Windows
// relocates a system DLL once and shares its pages between processes; Wine
// 10 loads each 32-bit DLL away from its base, in every process. Counted in
// the private bytes; shown beside them.
double moduleCopiesMiB(const std::string& linuxProcess);

// The Linux process's anonymous memory (RssAnon plus VmSwap) and its
// number of threads, from one read of its status.
struct LinuxMemory {
  double anonymousMiB = 0;
  int threads = 0;
};
LinuxMemory linuxMemory(const std::string& linuxProcess);

// Wine's ntdll writes zeros over the top 960 KiB of every new thread's stack
// before the thread runs, and frees an ended thread's stack only when the
// next thread ends. Windows commits a stack page when the thread first
// touches it and frees the stack when the thread ends. So the resident
// pages of the program's thread stacks that hold only zeros are Wine's, not
// the program's. A watch remembers every stack it has seen, ended threads'
// too, until their pages are gone.
struct StackWatch {
  HANDLE process = nullptr;
  trevalo::UniqueHandle pagemap, memory;  // Z:\proc\<pid>\pagemap and \mem
  struct Stack {
    ULONG_PTR top = 0;  // the thread's StackBase
    bool alive = false;
  };
  std::vector<Stack> stacks;
  int threads = -1;  // at the last look for new threads
};

// Opens a watch on the program in `process`, whose Linux process is
// `linuxProcess` (not ""). Ends the benchmark when that cannot be done.
void watchStacks(StackWatch& watch, HANDLE process, const std::string& linuxProcess);

// The resident pages that hold only zeros in the top MiB of each stack the
// watch knows, in MiB. Looks for new threads first when `threads` (the
// Linux process's count) differs from the last look.
double zeroStackMiB(StackWatch& watch, int threads);

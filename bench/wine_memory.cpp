#include "bench/wine_memory.h"

#include <winternl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "bench/bench_report.h"
#include "core/text.h"

using namespace trevalo;

namespace {

constexpr ULONG_PTR pageSize = 4096;
// Wine's fill is 960 KiB below the page of the thread's first frame; a MiB
// holds it wherever that page falls.
constexpr ULONG_PTR stackWindow = 1024 * 1024;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

double kibField(const std::string& text, const char* field) {
  std::size_t at = text.find(field);
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + std::strlen(field), nullptr);
}

UniqueHandle openLinuxFile(const std::string& path) {
  return UniqueHandle(CreateFileW(ptr(path).get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool readAt(HANDLE file, unsigned long long offset, void* into, DWORD size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, into, size, &got, nullptr) && got == size;
}

// The threads of a process one after another; Windows 10 and Wine have it,
// winternl.h does not name it.
extern "C" NTSTATUS NTAPI NtGetNextThread(HANDLE process, HANDLE thread, ACCESS_MASK access, ULONG attributes,
                                          ULONG flags, HANDLE* next);

// winternl.h names the query but not its answer.
struct ThreadBasics {
  LONG exitStatus;
  PVOID teb;
  CLIENT_ID clientId;
  ULONG_PTR affinity;
  LONG priority;
  LONG basePriority;
};

// Marks the stacks of the threads alive now, adding the new ones. The
// thread block is read from the Linux side: ReadProcessMemory would have
// Wine's server stop the watched process for it. A thread that ends while
// it is looked at is skipped: its stack, if it was seen before, stays known
// as an ended thread's.
void lookForThreads(StackWatch& watch) {
  for (StackWatch::Stack& stack : watch.stacks) stack.alive = false;
  UniqueHandle thread;
  for (HANDLE next = nullptr;
       NtGetNextThread(watch.process, thread.get(), THREAD_QUERY_INFORMATION, 0, 0, &next) == 0;) {
    thread.reset(next);
    ThreadBasics basics{};
    NT_TIB tib{};
    if (NtQueryInformationThread(thread.get(), ThreadBasicInformation, &basics, sizeof basics, nullptr) != 0 ||
        !readAt(watch.memory.get(), reinterpret_cast<ULONG_PTR>(basics.teb), &tib, sizeof tib))
      continue;
    auto top = reinterpret_cast<ULONG_PTR>(tib.StackBase);
    bool known = false;
    for (StackWatch::Stack& stack : watch.stacks) {
      if (stack.top != top) continue;
      stack.alive = known = true;
    }
    if (!known) watch.stacks.push_back({top, true});
  }
}

}  // namespace

std::string readSmallFile(const std::string& path) {
  UniqueHandle file = openLinuxFile(path);
  if (!file.valid()) return "";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

// Under Wine the Linux root is drive Z:.
std::string linuxProcessOf(const std::string& program) {
  std::string wanted = lower(program);
  std::string found;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &entry);
  if (search == INVALID_HANDLE_VALUE) return "";
  do {
    std::string name = fromUtf16(entry.cFileName);
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string commandLine = readSmallFile("Z:\\proc\\" + name + "\\cmdline");
    std::string first = lower(commandLine.substr(0, commandLine.find('\0')));
    if (first == wanted || first == "\"" + wanted + "\"") {
      if (!found.empty()) benchFailed("two Linux processes run " + program);
      found = "Z:\\proc\\" + name;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

// Walks the mappings of an smaps text: `mapping(start, end, head)` at each
// mapping's head line (lower case), `anonymous(kib)` at its Anonymous: line.
namespace {

template <typename Mapping, typename Anonymous>
void walkMappings(const std::string& map, Mapping mapping, Anonymous anonymous) {
  std::size_t at = 0;
  while (at < map.size()) {
    std::size_t next = map.find('\n', at);
    if (next == std::string::npos) next = map.size();
    std::string line = map.substr(at, next - at);
    at = next + 1;
    char* rest = nullptr;
    unsigned long start = std::strtoul(line.c_str(), &rest, 16);
    if (rest && *rest == '-' && rest != line.c_str())
      mapping(start, std::strtoul(rest + 1, nullptr, 16), lower(line));
    else if (line.rfind("Anonymous:", 0) == 0)
      anonymous(kibField(line, "Anonymous:"));
  }
}

}  // namespace

// Wine reads an executable whose sections are not page-aligned in the file
// into anonymous memory, so RssAnon holds the whole image, payload included;
// Windows maps an image from its file and never counts it as private bytes.
// This is the image's share, from the memory map: the anonymous pages from
// the mapping of the executable's first page up to its SizeOfImage.
double imageMiB(const std::string& linuxProcess, const std::string& program) {
  std::string headers = readSmallFile(program).substr(0, 4096);
  if (headers.size() < 0x200) benchFailed("cannot read " + program);
  auto little = [&](std::size_t at) {
    return static_cast<unsigned long>(static_cast<unsigned char>(headers[at])) |
           static_cast<unsigned long>(static_cast<unsigned char>(headers[at + 1])) << 8 |
           static_cast<unsigned long>(static_cast<unsigned char>(headers[at + 2])) << 16 |
           static_cast<unsigned long>(static_cast<unsigned char>(headers[at + 3])) << 24;
  };
  unsigned long imageSize = little(little(0x3C) + 24 + 56);
  std::string name = lower(program.substr(program.find_last_of('\\') + 1));
  unsigned long base = 0, end = 0, regionStart = 0, regionEnd = 0;
  double kib = 0;
  walkMappings(
      readSmallFile(linuxProcess + "\\smaps"),
      [&](unsigned long start, unsigned long stop, const std::string& head) {
        regionStart = start;
        regionEnd = stop;
        if (base == 0 && head.find("/" + name) != std::string::npos) {
          base = regionStart;
          end = base + imageSize;
        }
      },
      [&](double anonymous) {
        if (base != 0 && regionStart >= base && regionEnd <= end) kib += anonymous;
      });
  if (base == 0) benchFailed("no mapping of " + program + " in " + linuxProcess + "\\smaps");
  return kib / 1024.0;
}

double moduleCopiesMiB(const std::string& linuxProcess) {
  bool module = false;
  double kib = 0;
  walkMappings(
      readSmallFile(linuxProcess + "\\smaps"),
      [&](unsigned long, unsigned long, const std::string& head) {
        auto endsWith = [&](const char* suffix) {
          std::size_t n = std::strlen(suffix);
          return head.size() >= n && head.compare(head.size() - n, n, suffix) == 0;
        };
        module = head.find("/wine/") != std::string::npos && (endsWith(".dll") || endsWith(".drv"));
      },
      [&](double anonymous) {
        if (module) kib += anonymous;
      });
  return kib / 1024.0;
}

LinuxMemory linuxMemory(const std::string& linuxProcess) {
  std::string status = readSmallFile(linuxProcess + "\\status");
  if (status.find("RssAnon:") == std::string::npos || status.find("Threads:") == std::string::npos)
    benchFailed("no RssAnon or Threads in " + linuxProcess + "\\status");
  LinuxMemory memory;
  memory.anonymousMiB = (kibField(status, "RssAnon:") + kibField(status, "VmSwap:")) / 1024.0;
  memory.threads = static_cast<int>(kibField(status, "Threads:"));
  return memory;
}

void watchStacks(StackWatch& watch, HANDLE process, const std::string& linuxProcess) {
  watch.process = process;
  watch.pagemap = openLinuxFile(linuxProcess + "\\pagemap");
  watch.memory = openLinuxFile(linuxProcess + "\\mem");
  if (!watch.pagemap.valid() || !watch.memory.valid())
    benchFailed("cannot open the page map and memory of " + linuxProcess);
}

double zeroStackMiB(StackWatch& watch, int threads) {
  if (threads != watch.threads) {
    lookForThreads(watch);
    watch.threads = threads;
  }
  constexpr std::size_t pages = stackWindow / pageSize;
  // Too large for a stack; one watch is looked at at a time.
  static unsigned long long entries[pages];
  static unsigned char window[stackWindow];
  std::size_t zeroPages = 0;
  for (std::size_t i = 0; i < watch.stacks.size();) {
    ULONG_PTR top = watch.stacks[i].top;
    ULONG_PTR bottom = top > stackWindow ? top - stackWindow : 0;
    std::size_t present = 0;
    if (bottom != 0 && readAt(watch.pagemap.get(), bottom / pageSize * sizeof entries[0], entries, sizeof entries)) {
      // Each run of resident pages in one read; a run that went away between
      // the two reads is not counted.
      for (std::size_t p = 0; p < pages;) {
        if (!(entries[p] >> 63)) {
          ++p;
          continue;
        }
        std::size_t end = p;
        while (end < pages && entries[end] >> 63) ++end;
        present += end - p;
        unsigned char* run = window + p * pageSize;
        if (readAt(watch.memory.get(), bottom + p * pageSize, run, static_cast<DWORD>((end - p) * pageSize))) {
          for (; p < end; ++p, run += pageSize) {
            bool zero = true;
            for (std::size_t b = 0; b < pageSize && zero; ++b) zero = run[b] == 0;
            if (zero) ++zeroPages;
          }
        }
        p = end;
      }
    }
    // Wine has freed an ended thread's stack: forget it, before anything
    // else can be put where it was.
    if (present == 0 && !watch.stacks[i].alive) {
      watch.stacks.erase(watch.stacks.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return static_cast<double>(zeroPages * pageSize) / (1024.0 * 1024.0);
}

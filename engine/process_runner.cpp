#include "engine/process_runner.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "engine/core/command_line.h"
#include "engine/core/path.h"
#include "engine/program_search.h"
#include "engine/core/text.h"
#include "platform/child_process.h"
#include "platform/handle.h"
#include "platform/system.h"

namespace trevalo {

using namespace std::chrono_literals;

namespace {

std::chrono::nanoseconds runnerGracePeriod = 2s;
unsigned runnerOutputCodePage = 0;

// Only the first 400 characters are ever shown; 4 KiB hold them whatever
// the encoding. The rest is read and dropped so the child never blocks.
constexpr std::size_t captureLimit = 4096;

// One read takes up to the pipe's whole buffer: every read is a turn of the
// wait loop, and a flood is drained in fewer of them.
constexpr DWORD readChunk = 65536;

// Exit code of a child we kill.
constexpr UINT killedExitCode = 1;

std::atomic<unsigned> pipeSerial{0};

// The full path of `program`: unchanged with a directory part, else the
// first candidate along PATH that exists and is not a directory.
[[nodiscard]] MaybeError findProgram(const std::string& program, std::string& path) {
  if (hasDirectoryPart(program)) {
    path = program;
    return {};
  }
  for (const std::string& candidate :
       programCandidates(program, environmentVariable("PATH"), environmentVariable("PATHEXT"))) {
    auto wide = ptr(candidate);
    DWORD attributes = wide ? GetFileAttributesW(wide.get()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      path = candidate;
      return {};
    }
  }
  return errorf("программа %s не найдена в каталогах PATH", {program});
}

// A pipe for the child's standard error: our end reads with overlapped I/O,
// the child's end is inheritable.
[[nodiscard]] MaybeError makeErrorPipe(UniqueHandle& readEnd, UniqueHandle& writeEnd) {
  std::string name = formatText("\\\\.\\pipe\\trevalo-stderr-%d-%d",
                                {static_cast<unsigned long>(GetCurrentProcessId()), ++pipeSerial});
  auto wide = ptr(name);
  // FIRST_PIPE_INSTANCE: if another process already holds the name, fail
  // rather than talk to it.
  readEnd.reset(CreateNamedPipeW(wide.get(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                 readChunk, 0, nullptr));
  if (!readEnd.valid()) return systemError(GetLastError(), "не удалось создать канал для вывода ошибок");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  writeEnd.reset(CreateFileW(wide.get(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!writeEnd.valid())
    return systemError(GetLastError(), "не удалось открыть канал для вывода ошибок");
  return {};
}

[[nodiscard]] Error exitStatus(DWORD code) {
  if (code >= 65536) return errorf("exit status 0x%x", {static_cast<unsigned long>(code)});
  return errorf("exit status %d", {static_cast<unsigned long>(code)});
}

DWORD millisecondsOf(std::chrono::nanoseconds duration) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(duration).count();
  return static_cast<DWORD>(std::clamp<long long>(ms, 0, 0x7FFFFFFF));
}

// Waits for the started child: reads its error output into `capture` until
// the output ends, kills it when `context` ends (its cancel event, or its
// deadline as the wait's time-out), and gives up on both once the grace
// period after the exit or the end has passed. The end and the grace period
// are tested at every turn, before the next read: writers that fill the
// pipe faster than we drain it keep every read completing at once, and must
// not keep the loop from seeing them.
[[nodiscard]] MaybeError superviseChild(const Context& context, HANDLE process, HANDLE pipe, HANDLE cancelled,
                                        std::string& capture) {
  UniqueHandle readDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!readDone.valid()) {
    TerminateProcess(process, killedExitCode);
    return systemError(GetLastError(), "не удалось дождаться программы");
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = readDone.get();
  std::vector<char> buffer(readChunk);
  auto keep = [&](DWORD got) {
    if (capture.size() < captureLimit)
      capture.append(buffer.data(), std::min<std::size_t>(got, captureLimit - capture.size()));
  };

  bool reading = false, outputEnded = false, exited = false, contextEnded = false, killed = false;
  DWORD readFailure = 0, waitFailure = 0;
  bool graceRunning = false;
  ULONGLONG graceEnd = 0;
  auto startGrace = [&] {
    if (graceRunning) return;
    graceRunning = true;
    graceEnd = GetTickCount64() + millisecondsOf(runnerGracePeriod);
  };
  auto endContext = [&] {
    contextEnded = true;
    if (!exited) {
      TerminateProcess(process, killedExitCode);
      killed = true;
    }
    startGrace();
  };
  auto readEnded = [&](DWORD code) {
    outputEnded = true;
    if (code != ERROR_BROKEN_PIPE) readFailure = code;
  };

  const Clock::time_point deadline = contextDeadline(context);
  for (;;) {
    // A deadline signals nothing: it is seen here, or as the time-out below.
    if (!contextEnded && contextDone(context)) endContext();
    // The cancel first, so that nothing signalled with it can hide it, then
    // the exit, then the outstanding read. With a read still to issue the
    // wait takes no time: one call per read.
    HANDLE events[3];
    DWORD count = 0;
    int endedAt = -1, processAt = -1, readAt = -1;
    if (!contextEnded) {
      endedAt = static_cast<int>(count);
      events[count++] = cancelled;
    }
    if (!exited) {
      processAt = static_cast<int>(count);
      events[count++] = process;
    }
    if (reading) {
      readAt = static_cast<int>(count);
      events[count++] = readDone.get();
    }
    DWORD timeout = 0;
    if (reading || outputEnded) {
      timeout = INFINITE;
      if (graceRunning) {
        ULONGLONG now = GetTickCount64();
        timeout = now >= graceEnd ? 0 : static_cast<DWORD>(graceEnd - now);
      }
      if (!contextEnded && deadline != Clock::time_point::max())
        timeout = std::min(timeout, millisecondsOf(deadline - Clock::now()));
    }
    // Nothing to wait for only happens with a read still to issue.
    DWORD result = count == 0 ? WAIT_TIMEOUT : WaitForMultipleObjects(count, events, FALSE, timeout);
    if (result == WAIT_FAILED || (result != WAIT_TIMEOUT && result >= WAIT_OBJECT_0 + count)) {
      waitFailure = GetLastError();
      break;
    }
    if (result != WAIT_TIMEOUT) {
      int index = static_cast<int>(result - WAIT_OBJECT_0);
      if (index == endedAt) {
        endContext();
      } else if (index == processAt) {
        exited = true;
        startGrace();
      } else if (index == readAt) {
        reading = false;
        DWORD got = 0;
        if (GetOverlappedResult(pipe, &overlapped, &got, FALSE))
          keep(got);
        else
          readEnded(GetLastError());
      }
    }
    if (exited && outputEnded) break;
    if (graceRunning && GetTickCount64() >= graceEnd) break;

    // Keep one read outstanding while the output lasts; one that completes
    // at once goes round the loop again, past the tests above.
    if (!reading && !outputEnded) {
      DWORD got = 0;
      if (ReadFile(pipe, buffer.data(), readChunk, nullptr, &overlapped)) {
        // Done at once; the count comes from the overlapped record.
        if (GetOverlappedResult(pipe, &overlapped, &got, FALSE)) keep(got);
      } else if (DWORD code = GetLastError(); code == ERROR_IO_PENDING) {
        reading = true;
      } else {
        readEnded(code);
      }
    }
  }

  // Past the grace period, or the wait broke: whatever still runs is killed
  // and the output is left unread.
  if (!exited && WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process, killedExitCode);
    killed = true;
  }
  if (reading) {
    // The buffer must outlive the read: cancel it and wait for the cancel.
    DWORD got = 0;
    CancelIoEx(pipe, &overlapped);
    if (GetOverlappedResult(pipe, &overlapped, &got, TRUE)) keep(got);
  }

  if (waitFailure != 0) return systemError(waitFailure, "не удалось дождаться программы");
  if (killed) return errorf("программа принудительно завершена");
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code))
    return systemError(GetLastError(), "не удалось узнать код завершения программы");
  if (code != 0) return exitStatus(code);
  if (!outputEnded) return errorf("программа завершилась, но её вывод ошибок не закрылся за отведённое время");
  if (readFailure != 0) return systemError(readFailure, "не удалось прочитать вывод ошибок");
  return {};
}

// Starts the child and waits for it; `capture` receives the start of its
// error output.
[[nodiscard]] MaybeError runChild(const Context& context, const std::string& program, const std::vector<std::string>& arguments,
                                  std::string& capture) {
  if (contextDone(context)) return errorf("программа не запущена: ожидание уже закончилось");
  std::string path;
  if (auto failed = findProgram(program, path)) return failed;
  UniqueHandle errorRead, errorWrite;
  if (auto failed = makeErrorPipe(errorRead, errorWrite)) return failed;
  // Each failure is reported with its own code: the second open would
  // overwrite the first one's.
  UniqueHandle input = openNullDevice(GENERIC_READ);
  if (!input.valid()) return systemError(GetLastError(), "не удалось открыть устройство NUL");
  UniqueHandle output = openNullDevice(GENERIC_WRITE);
  if (!output.valid()) return systemError(GetLastError(), "не удалось открыть устройство NUL");
  HANDLE cancelled = contextCancelEvent(context);
  if (!cancelled) return systemError(GetLastError(), "не удалось дождаться программы");
  if (contextDone(context)) return errorf("программа не запущена: ожидание уже закончилось");

  LaunchOptions options;
  options.input = input.get();
  options.output = output.get();
  options.error = errorWrite.get();
  options.hidden = true;
  ChildProcess child;
  if (auto failed = startChildProcess(path, buildCommandLine(path, arguments), options, child)) return failed;
  // Our copy of the write end must go now, or the read never sees the end
  // of the output.
  errorWrite.reset();
  input.reset();
  output.reset();
  child.thread.reset();
  return superviseChild(context, child.process.get(), errorRead.get(), cancelled, capture);
}

// The child's error output as UTF-8 text. A full capture was cut at a byte
// count, so its last UTF-8 character may be cut short.
std::string errorOutputText(const std::string& capture) {
  if (isUtf8(capture, capture.size() >= captureLimit)) return capture;
  return fromCodePage(capture, runnerOutputCodePage != 0 ? runnerOutputCodePage : GetOEMCP());
}

}  // namespace

std::chrono::nanoseconds setRunnerGracePeriodForTesting(std::chrono::nanoseconds period) {
  return std::exchange(runnerGracePeriod, period);
}

unsigned setRunnerOutputCodePageForTesting(unsigned codePage) { return std::exchange(runnerOutputCodePage, codePage); }

[[nodiscard]] MaybeError runHidden(const Context& context, std::chrono::nanoseconds limit, const std::string& program,
                                   const std::vector<std::string>& arguments) {
  ContextWithCancel child = withTimeout(context, limit);
  std::string capture;
  MaybeError run = runChild(child.context, program, arguments, capture);

  std::string name(lastElement(program));
  MaybeError result;
  if (contextDone(context))
    result = errorf("Установка отменена или истекло время ожидания");
  else if (contextEnd(child.context) == ContextEnd::deadlineExceeded)
    result = withCode(errorf("%s: превышено время ожидания", {name}), ERROR_TIMEOUT);
  else if (run)
    result = errorf("%s: %w: %.400s", {name, *run, errorOutputText(capture)});
  child.cancel();
  return result;
}

}  // namespace trevalo

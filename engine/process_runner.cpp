#include "engine/process_runner.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "core/command_line.h"
#include "core/path.h"
#include "core/text.h"
#include "engine/program_search.h"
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
  if (!writeEnd.valid()) return systemError(GetLastError(), "не удалось открыть канал для вывода ошибок");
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

// One child being watched: what has happened so far, and the read in
// flight. Each step below changes it; the loop only orders them.
struct Supervision {
  HANDLE process = nullptr;
  HANDLE pipe = nullptr;
  std::string* capture = nullptr;
  OVERLAPPED overlapped{};
  std::vector<char> buffer = std::vector<char>(readChunk);
  bool reading = false;       // a read is outstanding
  bool outputEnded = false;   // the pipe is closed (or broke)
  bool exited = false;        // the process has ended
  bool contextEnded = false;  // the context ended and the child was dealt with
  bool killed = false;        // we terminated it
  DWORD readFailure = 0;      // a read that failed other than by the pipe's end
  DWORD waitFailure = 0;      // the wait itself failed
  bool graceRunning = false;
  ULONGLONG graceEnd = 0;
};

void keepOutput(Supervision& s, DWORD got) {
  if (s.capture->size() < captureLimit)
    s.capture->append(s.buffer.data(), std::min<std::size_t>(got, captureLimit - s.capture->size()));
}

// The grace period runs once, from the first exit or end of the context.
void startGrace(Supervision& s) {
  if (s.graceRunning) return;
  s.graceRunning = true;
  s.graceEnd = GetTickCount64() + millisecondsOf(runnerGracePeriod);
}

void endContext(Supervision& s) {
  s.contextEnded = true;
  if (!s.exited) {
    TerminateProcess(s.process, killedExitCode);
    s.killed = true;
  }
  startGrace(s);
}

void endOutput(Supervision& s, DWORD code) {
  s.outputEnded = true;
  if (code != ERROR_BROKEN_PIPE) s.readFailure = code;
}

// The outstanding read has completed: its bytes, or the output's end.
void takeReadResult(Supervision& s) {
  s.reading = false;
  DWORD got = 0;
  if (GetOverlappedResult(s.pipe, &s.overlapped, &got, FALSE))
    keepOutput(s, got);
  else
    endOutput(s, GetLastError());
}

// Keeps one read outstanding while the output lasts; one that completes at
// once goes round the loop again, past the end and grace tests.
void issueNextRead(Supervision& s) {
  if (s.reading || s.outputEnded) return;
  DWORD got = 0;
  if (ReadFile(s.pipe, s.buffer.data(), readChunk, nullptr, &s.overlapped)) {
    // Done at once; the count comes from the overlapped record.
    if (GetOverlappedResult(s.pipe, &s.overlapped, &got, FALSE)) keepOutput(s, got);
  } else if (DWORD code = GetLastError(); code == ERROR_IO_PENDING) {
    s.reading = true;
  } else {
    endOutput(s, code);
  }
}

// How long the next wait may last: not at all with a read still to issue;
// else until the grace period ends, and never past the context's deadline.
DWORD waitTimeout(const Supervision& s, Clock::time_point deadline) {
  if (!s.reading && !s.outputEnded) return 0;
  DWORD timeout = INFINITE;
  if (s.graceRunning) {
    ULONGLONG now = GetTickCount64();
    timeout = now >= s.graceEnd ? 0 : static_cast<DWORD>(s.graceEnd - now);
  }
  if (!s.contextEnded && deadline != Clock::time_point::max())
    timeout = std::min(timeout, millisecondsOf(deadline - Clock::now()));
  return timeout;
}

// What ended one wait: the context's cancel, the child's exit, the read in
// flight, nothing (a time-out, or a read still to issue), or a failure of
// the wait itself (kept in waitFailure).
enum class Woke { cancelled, exited, readDone, nothing, failed };

// Waits for the first of: the cancel, so that nothing signalled with it can
// hide it; then the exit; then the outstanding read. With a read still to
// issue it takes no time: one call per read.
Woke waitForNext(Supervision& s, HANDLE cancelled, HANDLE readDone, Clock::time_point deadline) {
  HANDLE events[3];
  Woke meaning[3];
  DWORD count = 0;
  if (!s.contextEnded) {
    events[count] = cancelled;
    meaning[count++] = Woke::cancelled;
  }
  if (!s.exited) {
    events[count] = s.process;
    meaning[count++] = Woke::exited;
  }
  if (s.reading) {
    events[count] = readDone;
    meaning[count++] = Woke::readDone;
  }
  // Nothing to wait for only happens with a read still to issue.
  if (count == 0) return Woke::nothing;
  DWORD result = WaitForMultipleObjects(count, events, FALSE, waitTimeout(s, deadline));
  if (result == WAIT_TIMEOUT) return Woke::nothing;
  if (result == WAIT_FAILED || result >= WAIT_OBJECT_0 + count) {
    s.waitFailure = GetLastError();
    return Woke::failed;
  }
  return meaning[result - WAIT_OBJECT_0];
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
  Supervision s;
  s.process = process;
  s.pipe = pipe;
  s.capture = &capture;
  s.overlapped.hEvent = readDone.get();

  const Clock::time_point deadline = contextDeadline(context);
  for (;;) {
    // A deadline signals nothing: it is seen here, or as the wait's time-out.
    if (!s.contextEnded && contextDone(context)) endContext(s);
    Woke woke = waitForNext(s, cancelled, readDone.get(), deadline);
    if (woke == Woke::failed) break;
    if (woke == Woke::cancelled) endContext(s);
    if (woke == Woke::exited) {
      s.exited = true;
      startGrace(s);
    }
    if (woke == Woke::readDone) takeReadResult(s);
    if (s.exited && s.outputEnded) break;
    if (s.graceRunning && GetTickCount64() >= s.graceEnd) break;
    issueNextRead(s);
  }

  // Past the grace period, or the wait broke: whatever still runs is killed
  // and the output is left unread.
  if (!s.exited && WaitForSingleObject(process, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process, killedExitCode);
    s.killed = true;
  }
  if (s.reading) {
    // The buffer must outlive the read: cancel it and wait for the cancel.
    DWORD got = 0;
    CancelIoEx(pipe, &s.overlapped);
    if (GetOverlappedResult(pipe, &s.overlapped, &got, TRUE)) keepOutput(s, got);
  }

  if (s.waitFailure != 0) return systemError(s.waitFailure, "не удалось дождаться программы");
  if (s.killed) return errorf("программа принудительно завершена");
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code))
    return systemError(GetLastError(), "не удалось узнать код завершения программы");
  if (code != 0) return exitStatus(code);
  if (!s.outputEnded) return errorf("программа завершилась, но её вывод ошибок не закрылся за отведённое время");
  if (s.readFailure != 0) return systemError(s.readFailure, "не удалось прочитать вывод ошибок");
  return {};
}

// Starts the child and waits for it; `capture` receives the start of its
// error output.
[[nodiscard]] MaybeError runChild(const Context& context, const std::string& program,
                                  const std::vector<std::string>& arguments, std::string& capture) {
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

// Wine's faults: the one rule by which a test may make an operation again.
//
// Wine, not the code under test, now and then fails a child's start on a
// busy machine: CreateProcessW refuses it with ERROR_INTERNAL_ERROR (the new
// process died in its own start-up), or a started child never runs before
// its limit ends it. Nothing else is Wine's: a time-out whose child left a
// trace of running (its start record, the value it was to write) is a fault
// of ours, and so is every other failure, each failing the test the first
// time. Every absorbed fault is said on stdout and counted for the whole
// run, which fails above its budget (tools/test.sh), so a Wine that gets
// worse, or a fault of ours that looks like Wine's, cannot hide in retries.
#pragma once

#include <cstdint>
#include <string>

// What a failed operation shows of itself.
struct FailureEvidence {
  std::uint32_t code = 0;         // the failure's Windows code (Error::code, GetLastError)
  bool childLeftNoTrace = false;  // a time-out whose child shows no sign of having run
};

// How often one operation is made in all: the first time and two more.
constexpr int wineAttempts = 3;

// The rule: a start refused with ERROR_INTERNAL_ERROR, or a time-out
// (ERROR_TIMEOUT) of a child that left no trace.
bool isWineFault(const FailureEvidence& evidence);

// Whether attempt `attempt` (1 to wineAttempts) of an operation that failed
// with `evidence` may be made again: the rule holds and attempts are left.
// Each yes is said on stdout as "Wine fault absorbed: WHAT: DETAIL (code N)"
// and added to the run's record, the file TREVALO_WINE_FAULTS names (a host
// or Windows path; unset: said only). The caller must then put back what the
// failed attempt changed before making it again.
bool absorbWineFault(int attempt, const FailureEvidence& evidence, const std::string& what, const std::string& detail);

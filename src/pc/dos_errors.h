// DOS error numbers (AX after a failed INT 21h call, and function 59h) and critical-error
// numbers (DI low byte at INT 24h).
#pragma once

#include <cstdint>

namespace quillbox::pc::dos_error {

constexpr std::uint16_t kErrorInvalidFunction = 1;
constexpr std::uint16_t kErrorFileNotFound = 2;
constexpr std::uint16_t kErrorPathNotFound = 3;
constexpr std::uint16_t kErrorTooManyOpenFiles = 4;
constexpr std::uint16_t kErrorAccessDenied = 5;
constexpr std::uint16_t kErrorInvalidHandle = 6;
constexpr std::uint16_t kErrorArenaTrashed = 7;
constexpr std::uint16_t kErrorInsufficientMemory = 8;
constexpr std::uint16_t kErrorInvalidBlock = 9;
constexpr std::uint16_t kErrorBadEnvironment = 10;
constexpr std::uint16_t kErrorBadFormat = 11;
constexpr std::uint16_t kErrorInvalidAccess = 12;
constexpr std::uint16_t kErrorInvalidData = 13;
constexpr std::uint16_t kErrorInvalidDrive = 15;
constexpr std::uint16_t kErrorCurrentDirectory = 16;
constexpr std::uint16_t kErrorNotSameDevice = 17;
constexpr std::uint16_t kErrorNoMoreFiles = 18;
constexpr std::uint16_t kErrorLockViolation = 33;
constexpr std::uint16_t kErrorFileExists = 80;
constexpr std::uint16_t kErrorFailOnInt24 = 83;

// What function 59h says of the last error besides its number: its class (BH), the suggested
// action (BL) and where it struck (CH).
constexpr std::uint8_t kClassOutOfResource = 1;
constexpr std::uint8_t kClassAuthorization = 3;
constexpr std::uint8_t kClassInternal = 4;
constexpr std::uint8_t kClassApplication = 7;
constexpr std::uint8_t kClassNotFound = 8;
constexpr std::uint8_t kClassLocked = 10;
constexpr std::uint8_t kClassUnknown = 13;

constexpr std::uint8_t kActionRetry = 1;
constexpr std::uint8_t kActionRetryAfterDelay = 2;
constexpr std::uint8_t kActionAskUserAgain = 3;
constexpr std::uint8_t kActionAbortAfterCleanUp = 4;
constexpr std::uint8_t kActionAbortAtOnce = 5;

constexpr std::uint8_t kLocusUnknown = 1;
constexpr std::uint8_t kLocusBlockDevice = 2;
constexpr std::uint8_t kLocusMemory = 5;

// Critical-error numbers.
constexpr std::uint8_t kCriticalWriteProtect = 0;
constexpr std::uint8_t kCriticalUnknownUnit = 1;
constexpr std::uint8_t kCriticalNotReady = 2;
constexpr std::uint8_t kCriticalSectorNotFound = 8;
constexpr std::uint8_t kCriticalOutOfPaper = 9;
constexpr std::uint8_t kCriticalWriteFault = 10;
constexpr std::uint8_t kCriticalReadFault = 11;
constexpr std::uint8_t kCriticalGeneralFailure = 12;

// Answers of an INT 24h handler in AL.
constexpr std::uint8_t kAnswerIgnore = 0;
constexpr std::uint8_t kAnswerRetry = 1;
constexpr std::uint8_t kAnswerAbort = 2;
constexpr std::uint8_t kAnswerFail = 3;

// Termination types, AH of function 4Dh.
constexpr std::uint8_t kEndedNormally = 0;
constexpr std::uint8_t kEndedByBreak = 1;
constexpr std::uint8_t kEndedByCriticalError = 2;
constexpr std::uint8_t kEndedResident = 3;

}  // namespace quillbox::pc::dos_error

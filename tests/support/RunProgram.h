#pragma once

// Windows only: runs a program without a shell, so arguments need no shell quoting.

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/Utf8Path.h"

// Runs a program with the given arguments in a working folder, its standard output and error
// written to files. Returns its exit code, or -1 when it could not be started.
namespace run_program_detail
{
// One argument as the MSVC run time splits a command line (CommandLineToArgvW's rules).
inline std::wstring QuoteArgument(const std::wstring& argument)
{
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument)
  {
    if (c == L'\\')
    {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

inline HANDLE OpenForOutput(const std::filesystem::path& path)
{
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}
} // namespace run_program_detail

inline int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& workingFolder, const std::filesystem::path& outFile,
                      const std::filesystem::path& errFile)
{
  using namespace run_program_detail;
  std::wstring commandLine = QuoteArgument(PathFromUtf8(program).wstring());
  for (const std::string& argument : arguments)
    commandLine += L" " + QuoteArgument(PathFromUtf8(argument).wstring());
  HANDLE out = OpenForOutput(outFile);
  HANDLE err = OpenForOutput(errFile);
  int exitCode = -1;
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE)
  {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, workingFolder.c_str(), &startup,
                       &process))
    {
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(process.hProcess, &code))
        exitCode = static_cast<int>(code);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  if (out != INVALID_HANDLE_VALUE)
    CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE)
    CloseHandle(err);
  return exitCode;
}

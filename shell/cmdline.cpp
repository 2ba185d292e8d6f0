// Command-line options: the application's copy without the shell's options
// (first pass) and the options applied to the shell (second pass).
//
// The line is split into tokens at blanks and minus signs; keywords are
// matched upper-cased. Every copy is bounded: the line is read up to
// kMaxLine characters and a value up to kMaxValue, whatever its length. A
// longer line loses its end, and with it the word the cut would split, with
// one warning naming what was dropped.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "shell/d3dfe.h"
#include "shell/enumerate.h"

namespace {

constexpr size_t kMaxLine = 511;        // characters of the line that are read
constexpr size_t kMaxValue = 31;        // characters of an option's value
constexpr size_t kMaxCaptureDir = 254;  // before the separator is added
constexpr char kDirSeparator = '/';
// WIDTH= and HEIGHT= are bounded to the largest back buffer a device takes,
// so that no later sum of sizes and positions can overflow.
constexpr int kMaxRequestedSize = 16384;
// How much of the dropped end of an over-long line the warning quotes.
constexpr size_t kQuotedDropped = 60;

// What WIDTH=, HEIGHT=, BPP= and BUFFER= asked for, and whether
// CAPTURE_DIR= was refused.
int s_nRequestedWidth = 0;
int s_nRequestedHeight = 0;
int s_nRequestedBPP = 0;
int s_nRequestedBackBuffers = 0;
bool s_bCaptureDirRefused = false;

struct Token {
  size_t start;  // offset in the line
  size_t length;
};

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '-' || c == '\r' || c == '\n'; }

// A bounded copy of the line: at most kMaxLine characters.
struct LineCopy {
  char text[kMaxLine + 1];
  size_t length;
};

// The number of characters of the line that the passes read: at most
// kMaxLine, and on a longer line none of the word the cut would split, so
// that no option is read with part of its value.
size_t ReadLength(LPCSTR lpLine) {
  size_t n = 0;
  while (n < kMaxLine && lpLine[n] != '\0') ++n;
  if (lpLine[n] != '\0' && !IsSeparator(lpLine[n])) {
    while (n > 0 && !IsSeparator(lpLine[n - 1])) --n;
  }
  return n;
}

void CopyLine(LPCSTR lpLine, LineCopy* pCopy, bool bUpper) {
  const size_t n = ReadLength(lpLine);
  for (size_t i = 0; i < n; ++i) {
    const char c = lpLine[i];
    pCopy->text[i] = bUpper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
  }
  pCopy->text[n] = '\0';
  pCopy->length = n;
}

// One warning for a line longer than the passes read, quoting the start of
// what they leave out (bytes that are not printable shown as '?').
void WarnDroppedEnd(LPCSTR lpLine, size_t nRead) {
  const char* dropped = lpLine + nRead;
  while (*dropped != '\0' && IsSeparator(*dropped)) ++dropped;
  if (*dropped == '\0') return;
  char szQuoted[kQuotedDropped + 1];
  size_t n = 0;
  for (; n < kQuotedDropped && dropped[n] != '\0'; ++n) {
    const unsigned char c = static_cast<unsigned char>(dropped[n]);
    szQuoted[n] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  szQuoted[n] = '\0';
  D3DFELog("Torvane *WARNING* : Command line longer than %d characters, ignored from \"%s%s\" on\n",
           static_cast<int>(kMaxLine), szQuoted, dropped[n] != '\0' ? "..." : "");
}

std::vector<Token> Tokenise(const LineCopy& line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.length) {
    while (i < line.length && IsSeparator(line.text[i])) ++i;
    size_t start = i;
    while (i < line.length && !IsSeparator(line.text[i])) ++i;
    if (i > start) tokens.push_back({start, i - start});
  }
  return tokens;
}

std::string_view TokenText(const LineCopy& line, const Token& t) { return {line.text + t.start, t.length}; }

bool Contains(std::string_view token, std::string_view keyword) {
  return token.find(keyword) != std::string_view::npos;
}

// The value of a valued option: the token's text after as many characters as
// the keyword has, cut to kMaxValue characters.
std::string_view ValueText(std::string_view token, std::string_view keyword) {
  if (token.size() <= keyword.size()) return {};
  return token.substr(keyword.size(), kMaxValue);
}

// Reads a decimal number as "%d" does for a token that has no minus sign:
// an optional plus sign, then digits. FALSE when there is no digit. Values
// beyond the range of int saturate.
bool ReadNumber(std::string_view text, int* pValue) {
  size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
  }
  *pValue = static_cast<int>(value);
  return true;
}

// The capture directory of a CAPTURE_DIR= token. A value that opens with a
// double quote runs to the next double quote in the line (blanks and minus
// signs included), or to the end of the line when there is none.
std::string_view CaptureDirValue(const LineCopy& line, const Token& t, std::string_view keyword,
                                 bool* pQuoted) {
  size_t valueStart = t.start + keyword.size();
  size_t tokenEnd = t.start + t.length;
  *pQuoted = false;
  if (valueStart >= tokenEnd) return {};
  if (line.text[valueStart] != '"') return {line.text + valueStart, tokenEnd - valueStart};
  *pQuoted = true;
  size_t dirStart = valueStart + 1;
  const char* close =
      static_cast<const char*>(std::memchr(line.text + dirStart, '"', line.length - dirStart));
  size_t dirEnd = close ? static_cast<size_t>(close - line.text) : line.length;
  return {line.text + dirStart, dirEnd - dirStart};
}

void RemoveFormatted(char* lpLine, const char* szFormat, std::string_view value) {
  char szOption[64 + kMaxLine];
  std::snprintf(szOption, sizeof(szOption), szFormat, static_cast<int>(value.size()), value.data());
  D3DFERemoveOption(lpLine, szOption);
}

}  // namespace

void D3DFERemoveOption(char* lpLine, LPCSTR lpOption) {
  if (lpLine == nullptr || lpOption == nullptr || lpOption[0] == '\0') return;
  char* found = std::strstr(lpLine, lpOption);
  if (found == nullptr) return;
  size_t optionLength = std::strlen(lpOption);
  char* rest = found + optionLength;
  if (*rest != '\0') ++rest;  // the one character after the option goes too
  std::memmove(found, rest, std::strlen(rest) + 1);
}

void D3DFEFilterCommandLine(LPCSTR lpCmdLine, char* lpAppCmdLine) {
  if (lpAppCmdLine == nullptr) return;
  if (lpCmdLine == nullptr) {
    lpAppCmdLine[0] = '\0';
    return;
  }
  // The output buffer holds D3DFE_APP_CMDLINE_SIZE bytes: kMaxLine characters and the terminator.
  static_assert(kMaxLine + 1 == D3DFE_APP_CMDLINE_SIZE);
  LineCopy output;
  CopyLine(lpCmdLine, &output, true);
  std::memcpy(lpAppCmdLine, output.text, output.length + 1);

  LineCopy line;
  CopyLine(lpCmdLine, &line, true);
  for (const Token& t : Tokenise(line)) {
    std::string_view token = TokenText(line, t);
    static constexpr std::string_view kPlain[] = {"AUTOKILL", "FULLSCREEN", "NOMEMORYCHECK", "SWDEVICE",
                                                  "REFDEVICE"};
    for (std::string_view plain : kPlain) {
      if (token == plain) {
        char szOption[32];
        std::snprintf(szOption, sizeof(szOption), "-%.*s", static_cast<int>(plain.size()), plain.data());
        D3DFERemoveOption(lpAppCmdLine, szOption);
      }
    }
    static constexpr std::string_view kValued[] = {
        "WIDTH=", "HEIGHT=", "BPP=", "CAPTURE=", "CAPTURE_DIR=", "AUTOKILL_TIME=", "SETTING="};
    for (std::string_view keyword : kValued) {
      if (!Contains(token, keyword)) continue;
      if (keyword == "CAPTURE_DIR=") {
        bool bQuoted = false;
        std::string_view dir = CaptureDirValue(line, t, keyword, &bQuoted);
        RemoveFormatted(lpAppCmdLine, bQuoted ? "-CAPTURE_DIR=\"%.*s\"" : "-CAPTURE_DIR=%.*s", dir);
      } else {
        char szFormat[32];
        std::snprintf(szFormat, sizeof(szFormat), "-%.*s%%.*s", static_cast<int>(keyword.size()),
                      keyword.data());
        RemoveFormatted(lpAppCmdLine, szFormat, ValueText(token, keyword));
      }
    }
  }
}

void D3DFEProcessCommandLine(LPCSTR lpCmdLine) {
  if (lpCmdLine == nullptr) return;
  LineCopy line;
  CopyLine(lpCmdLine, &line, true);
  LineCopy original;  // the capture directory keeps the case it was written in
  CopyLine(lpCmdLine, &original, false);
  WarnDroppedEnd(lpCmdLine, line.length);

  for (const Token& t : Tokenise(line)) {
    std::string_view token = TokenText(line, t);
    int n = 0;
    if (token == "AUTOKILL") D3DFE.bAutoKill = 1;
    if (token == "FULLSCREEN") D3DFE.dwFlags |= D3DFE_FULLSCREEN;
    if (token == "NOMEMORYCHECK") D3DFE.dwFlags |= D3DFE_NOMEMORYCHECK;
    if (token == "REFDEVICE") D3DFE.dwFlags |= D3DFE_REFDEVICE;
    if (token == "HALDEVICE") D3DFE.dwFlags |= D3DFE_HALDEVICE;
    if (Contains(token, "BUFFER=") && ReadNumber(ValueText(token, "BUFFER="), &n) && n >= 1 && n <= 3) {
      D3DFE.dwBackBufferCount = static_cast<DWORD>(n);
      s_nRequestedBackBuffers = n;
      D3DFE.dwFlags &= ~(D3DFE_FORCEDOUBLEBUFFER | D3DFE_FORCETRIPLEBUFFER | D3DFE_NOTRIPLEBUFFER);
    }
    if (Contains(token, "WIDTH=") || Contains(token, "HEIGHT=") || Contains(token, "BPP=")) {
      if (Contains(token, "BPP=") && ReadNumber(ValueText(token, "BPP="), &n)) {
        s_nRequestedBPP = (n == 16 || n == 24 || n == 32) ? n : 0;
      }
      if (Contains(token, "WIDTH=") && ReadNumber(ValueText(token, "WIDTH="), &n)) {
        s_nRequestedWidth = std::min(n, kMaxRequestedSize);
      }
      if (Contains(token, "HEIGHT=") && ReadNumber(ValueText(token, "HEIGHT="), &n)) {
        s_nRequestedHeight = std::min(n, kMaxRequestedSize);
      }
    }
    if (Contains(token, "CAPTURE=") && ReadNumber(ValueText(token, "CAPTURE="), &n)) D3DFE.nCaptureFrame = n;
    if (Contains(token, "CAPTURE_DIR=")) {
      bool bQuoted = false;
      std::string_view dir = CaptureDirValue(original, t, "CAPTURE_DIR=", &bQuoted);
      // A directory cut to the limit could name another, existing one:
      // an over-long one is refused, and with it every capture the command
      // line asks for.
      if (dir.size() > kMaxCaptureDir) {
        if (!s_bCaptureDirRefused) {
          D3DFELog(
              "Torvane *WARNING* : Capture directory longer than %d characters refused; no capture is taken "
              "at a frame\n",
              static_cast<int>(kMaxCaptureDir));
        }
        s_bCaptureDirRefused = true;
        D3DFE.szCaptureDir[0] = '\0';
      } else {
        // An empty directory is the working directory; a directory that
        // already ends with the separator does not get a second one.
        const bool bNoSeparator = dir.empty() || dir.back() == kDirSeparator;
        std::snprintf(D3DFE.szCaptureDir, sizeof(D3DFE.szCaptureDir), "%.*s%s", static_cast<int>(dir.size()),
                      dir.data(), bNoSeparator ? "" : "/");
      }
    }
    if (Contains(token, "AUTOKILL_TIME=")) {
      D3DFE.bAutoKill = 1;
      if (ReadNumber(ValueText(token, "AUTOKILL_TIME="), &n)) D3DFE.nAutoKillFrames = n;
    }
    if (Contains(token, "SETTING=") && ReadNumber(ValueText(token, "SETTING="), &n)) D3DFE.nSetting = n;
  }

  if (s_bCaptureDirRefused) D3DFE.nCaptureFrame = -1;

  if (D3DFE.dwFlags & (D3DFE_FULLSCREEN | D3DFE_FULLSCREENONLY)) {
    if (s_nRequestedWidth != 0 && s_nRequestedHeight != 0) {
      DWORD dwBPP = s_nRequestedBPP != 0 ? static_cast<DWORD>(s_nRequestedBPP) : 16;
      int nFound = D3DFEFindMode(D3DFE.nAdapter, static_cast<DWORD>(s_nRequestedWidth),
                                 static_cast<DWORD>(s_nRequestedHeight), dwBPP);
      if (nFound >= 0) D3DFE.nMode = nFound;
    }
  } else {
    if (s_nRequestedWidth != 0) D3DFE.dwWindowWidth = static_cast<DWORD>(s_nRequestedWidth);
    if (s_nRequestedHeight != 0) D3DFE.dwWindowHeight = static_cast<DWORD>(s_nRequestedHeight);
    D3DFE.bWindowSizeSet = 1;
  }
}

D3DFERequestedSize D3DFEGetCommandLineSize() {
  return {s_nRequestedWidth, s_nRequestedHeight, s_nRequestedBPP, s_nRequestedBackBuffers,
          s_bCaptureDirRefused};
}

void D3DFEResetCommandLineSizes() {
  s_nRequestedWidth = 0;
  s_nRequestedHeight = 0;
  s_nRequestedBPP = 0;
  s_nRequestedBackBuffers = 0;
  s_bCaptureDirRefused = false;
}

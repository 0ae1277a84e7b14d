#pragma once
// Tests that read a PDF back: its text through pdftotext (poppler-utils, installed by the set-up
// script; tests skip themselves without it).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qm::testing {

inline bool havePdfToText() {
  return std::system("command -v pdftotext >/dev/null 2>&1") == 0;
}

// The text of pages [first, last] (0: to the end) with blanks and line breaks collapsed, since a
// long line may wrap on narrow paper; empty without pdftotext.
inline std::string pdfText(const std::string& pdf, int first = 1, int last = 0) {
  static std::atomic<int> serial{0};
  auto path = std::filesystem::temp_directory_path() /
              ("qm-pdf-text-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".pdf");
  std::ofstream(path, std::ios::binary) << pdf;
  auto command = "pdftotext -layout -f " + std::to_string(first) +
                 (last > 0 ? " -l " + std::to_string(last) : std::string()) + " '" + path.string() + "' - 2>/dev/null";
  std::string raw;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, p)) raw.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove(path);
  std::string text;
  for (char c : raw) {
    const bool blank = c == ' ' || c == '\n' || c == '\f';
    if (!blank)
      text += c;
    else if (!text.empty() && text.back() != ' ')
      text += ' ';
  }
  return text;
}

}  // namespace qm::testing

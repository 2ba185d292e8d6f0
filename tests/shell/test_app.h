// A small application for the shell's tests: the six callbacks forward to
// hooks that a test sets, and record what the shell passed them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/torvane.h"

namespace testapp {

struct Hooks {
  std::function<void(HINSTANCE, HWND, const char*)> begin;
  std::function<BOOL(IDirect3D8*, IDirect3DDevice8*, DWORD, DWORD)> initView;
  std::function<BOOL(IDirect3DDevice8*)> renderScene;
  std::function<void(UINT, WPARAM, LPARAM)> filter;
};

struct Record {
  int nBegin = 0;
  int nEnd = 0;
  int nInitView = 0;
  int nDestroyView = 0;
  int nRenderScene = 0;
  std::string appCmdLine;
  DWORD dwViewWidth = 0;
  DWORD dwViewHeight = 0;
  std::vector<UINT> messages;  // every message FilterWindowMessage saw
};

// Clears the hooks and the record.
void Reset();
Hooks& hooks();
Record& record();

}  // namespace testapp

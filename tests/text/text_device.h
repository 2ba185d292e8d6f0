// The device the library's tests draw on: a small windowed REF device with
// no window behind it, recording what the library creates and draws.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_test.h"

namespace scriveltest {

// A REF device of 160 x 120 on `d3d`, whose creations and draws go to
// `calls`; null when it cannot be made. Its textures have rows 6 bytes
// longer than their texels, so that a writer that ignores the pitch shows.
inline IDirect3DDevice8* CreateRecordedDevice(IDirect3D8* d3d, d3d8test::DeviceCalls* calls) {
  const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7E47));
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 160;
  pp.BackBufferHeight = 120;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.hDeviceWindow = window;
  pp.Windowed = TRUE;
  IDirect3DDevice8* device = nullptr;
  if (d3d == nullptr || d3d->CreateDevice(0, D3DDEVTYPE_REF, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                          &device) != D3D_OK)
    return nullptr;
  d3d8test::RecordCalls(device, calls);
  d3d8test::PadTextureRows(device, 6);
  return device;
}

// Textures and buffers of `device` the library still holds a reference to
// (each holds one on the device, besides the caller's own).
inline int HeldResources(IDirect3DDevice8* device) {
  device->AddRef();
  return static_cast<int>(device->Release()) - 1;
}

}  // namespace scriveltest

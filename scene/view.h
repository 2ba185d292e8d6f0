// The scene's drawing: device resources, the animation clock and the lines
// of the help steps.
#pragma once

#include "platform/d3d8/d3d8.h"

// The frame's time step in seconds (at most 1.0); time runs only when not paused.
float AdvanceTime();
// One line from p along d, through the current world transform.
void DrawLightVector(IDirect3DDevice8* pDevice, float px, float py, float pz, float dx, float dy, float dz);
// Every vertex's +z and -z horizon directions as a bent line.
void DrawHorizonVectors(IDirect3DDevice8* pDevice);

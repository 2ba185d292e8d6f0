/*
 * Builds 4x4 matrices in which a point is a row multiplied from the left, so translation sits in
 * the fourth row. Each D3DXMatrix function writes its result through pOut and returns pOut, so
 * calls can be nested; a null pointer argument gives null and leaves the output untouched. The
 * vector helpers serve the view matrix, and operator* runs through D3DXMatrixMultiply.
 */
#include "platform/d3dx/d3dx8math.h"

#include <cmath>

namespace {

D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Swapping the arguments flips the sign, so the argument order in D3DXMatrixLookAtLH decides the
// handedness of its axes.
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

D3DXVECTOR3 Normalise(const D3DXVECTOR3& v) {
  float len = std::sqrt(Dot(v, v));
  // A zero vector is returned as it is, which avoids 0/0; pEye equal to pAt therefore gives zero
  // axes, not NaNs.
  if (len == 0.0f) return v;
  return D3DXVECTOR3(v.x / len, v.y / len, v.z / len);
}

}  // namespace

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
                       float f31, float f32, float f33, float f34, float f41, float f42, float f43, float f44)
    : D3DMATRIX{} {
  _11 = f11, _12 = f12, _13 = f13, _14 = f14;
  _21 = f21, _22 = f22, _23 = f23, _24 = f24;
  _31 = f31, _32 = f32, _33 = f33, _34 = f34;
  _41 = f41, _42 = f42, _43 = f43, _44 = f44;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
  D3DXMATRIX r;
  D3DXMatrixMultiply(&r, this, &other);
  return r;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut) {
  if (pOut == nullptr) return nullptr;
  *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return pOut;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
  if (pOut == nullptr || pM1 == nullptr || pM2 == nullptr) return nullptr;
  // Gathered in a local because pOut may be an input, whose elements later steps still read.
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = pM1->m[i][0] * pM2->m[0][j] + pM1->m[i][1] * pM2->m[1][j] + pM1->m[i][2] * pM2->m[2][j] +
                  pM1->m[i][3] * pM2->m[3][j];
    }
  }
  *pOut = r;
  return pOut;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp) {
  if (pOut == nullptr || pEye == nullptr || pAt == nullptr || pUp == nullptr) return nullptr;
  // zaxis = normal(At - Eye), xaxis = normal(cross(Up, zaxis)), yaxis = cross(zaxis, xaxis).
  D3DXVECTOR3 z = Normalise(Sub(*pAt, *pEye));
  D3DXVECTOR3 x = Normalise(Cross(*pUp, z));
  // No normalising needed: z and x are perpendicular unit vectors. pUp itself need not be
  // perpendicular to the view direction, only not parallel to it.
  D3DXVECTOR3 y = Cross(z, x);
  *pOut = D3DXMATRIX(x.x, y.x, z.x, 0.0f,  //
                     x.y, y.y, z.y, 0.0f,  //
                     x.z, y.z, z.z, 0.0f,  //
                     -Dot(x, *pEye), -Dot(y, *pEye), -Dot(z, *pEye), 1.0f);
  return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float Aspect, float zn, float zf) {
  if (pOut == nullptr) return nullptr;
  // yScale = cot(fovy / 2), xScale = yScale / aspect.
  float yScale = 1.0f / std::tan(fovy * 0.5f);
  float xScale = yScale / Aspect;
  // After the divide by w, which is the view depth z, depth becomes q * (z - zn) / z. With zn = 1
  // and zf = 101, q is 1.01: z = 1 gives 0 and z = 101 gives 1. zn and zf must differ.
  float q = zf / (zf - zn);
  *pOut = D3DXMATRIX(xScale, 0.0f, 0.0f, 0.0f,  //
                     0.0f, yScale, 0.0f, 0.0f,  //
                     0.0f, 0.0f, q, 1.0f,       //
                     0.0f, 0.0f, -zn * q, 0.0f);
  return pOut;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float Angle) {
  if (pOut == nullptr) return nullptr;
  // A positive angle turns +z towards +x: a quarter turn takes (0, 0, 1) to (1, 0, 0).
  float c = std::cos(Angle), s = std::sin(Angle);
  *pOut = D3DXMATRIX(c, 0.0f, -s, 0.0f,       //
                     0.0f, 1.0f, 0.0f, 0.0f,  //
                     s, 0.0f, c, 0.0f,        //
                     0.0f, 0.0f, 0.0f, 1.0f);
  return pOut;
}

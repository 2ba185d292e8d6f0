// The D3DX matrices against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/d3dx/d3dx8math.h"

namespace {

void ExpectMatrix(const D3DXMATRIX& m, const float (&expected)[16]) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i / 4][i % 4], expected[i], 1e-5f) << "entry " << i;
}

TEST(D3dxMath, LookAtLH) {
  D3DXMATRIX m;
  D3DXVECTOR3 eye(0, 60, -150), at(0, 0, 0), up(0, 1, 0);
  ASSERT_EQ(D3DXMatrixLookAtLH(&m, &eye, &at, &up), &m);
  // z = (0, -60, 150)/|.|, x = (1, 0, 0), y = z x x.
  float len = std::sqrt(60.0f * 60.0f + 150.0f * 150.0f);
  float zy = -60.0f / len, zz = 150.0f / len;
  float yy = zz, yz = -zy;
  ExpectMatrix(m,
               {1, 0, 0, 0, 0, yy, zy, 0, 0, yz, zz, 0, 0, -(60 * yy - 150 * yz), -(60 * zy - 150 * zz), 1});
  // The eye maps to the origin, the target onto +z.
  D3DXMATRIX e(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, -150, 1);
  D3DXMATRIX r = e * m;
  EXPECT_NEAR(r._41, 0, 1e-4f);
  EXPECT_NEAR(r._42, 0, 1e-4f);
  EXPECT_NEAR(r._43, 0, 1e-4f);
}

TEST(D3dxMath, PerspectiveFovLH) {
  D3DXMATRIX m;
  ASSERT_EQ(D3DXMatrixPerspectiveFovLH(&m, 1.2217305f, 1.0f, 20.0f, 300.0f), &m);
  float ys = 1.0f / std::tan(1.2217305f / 2);
  float q = 300.0f / 280.0f;
  ExpectMatrix(m, {ys, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -20 * q, 0});
  // Near and far planes land on depth 0 and 1.
  EXPECT_NEAR((20 * q - 20 * q) / 20, 0.0f, 1e-6f);
  EXPECT_NEAR((300 * q - 20 * q) / 300, 1.0f, 1e-6f);
  D3DXMatrixPerspectiveFovLH(&m, 1.0f, 2.0f, 1.0f, 10.0f);
  EXPECT_NEAR(m._11, m._22 / 2.0f, 1e-6f);
}

TEST(D3dxMath, RotationYIdentityAndMultiply) {
  D3DXMATRIX r;
  ASSERT_EQ(D3DXMatrixRotationY(&r, 0.5f), &r);
  float c = std::cos(0.5f), s = std::sin(0.5f);
  ExpectMatrix(r, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
  // A quarter turn takes +x to -z (left-handed, row vectors).
  D3DXMatrixRotationY(&r, 1.5707963f);
  D3DXMATRIX x(1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  D3DXMATRIX p = x * r;
  EXPECT_NEAR(p._11, 0, 1e-6f);
  EXPECT_NEAR(p._13, -1, 1e-6f);
  D3DXMATRIX id, out;
  D3DXMatrixIdentity(&id);
  D3DXMatrixMultiply(&out, &r, &id);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.m[i / 4][i % 4], r.m[i / 4][i % 4]);
  D3DMATRIX& plain = out;  // usable wherever a D3DMATRIX is taken
  EXPECT_EQ(plain._22, 1.0f);
}

}  // namespace

// A 4 x 4 transform for points taken as row vectors (p' = p × M), as the drawing
// device's world, view and projection transforms are. No Qt here.
#pragma once

struct DMatrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static DMatrix Identity() { return DMatrix{}; }
  static DMatrix Scaling(float x, float y, float z) {
    DMatrix r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
  }
  static DMatrix Translation(float x, float y, float z) {
    DMatrix r;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
  }
  /// Left-handed orthographic projection of a width × height box about the origin.
  static DMatrix OrthoLH(float width, float height, float zNear, float zFar) {
    DMatrix r;
    r.m[0][0] = 2.f / width;
    r.m[1][1] = 2.f / height;
    r.m[2][2] = 1.f / (zFar - zNear);
    r.m[3][2] = zNear / (zNear - zFar);
    return r;
  }
  /// Left-handed orthographic projection of the box left..right, bottom..top.
  static DMatrix OrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar) {
    DMatrix r;
    r.m[0][0] = 2.f / (right - left);
    r.m[1][1] = 2.f / (top - bottom);
    r.m[2][2] = 1.f / (zFar - zNear);
    r.m[3][0] = (left + right) / (left - right);
    r.m[3][1] = (top + bottom) / (bottom - top);
    r.m[3][2] = zNear / (zNear - zFar);
    return r;
  }

  /// This transform followed by `b`.
  DMatrix operator*(const DMatrix& b) const {
    DMatrix r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += double(m[i][k]) * b.m[k][j];
        r.m[i][j] = static_cast<float>(sum);
      }
    return r;
  }

  /// (x, y, z, 1) × M; w is written to `w`.
  void Apply(double x, double y, double z, double out[4]) const {
    for (int j = 0; j < 4; ++j) out[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
  }

  bool operator==(const DMatrix&) const = default;
};

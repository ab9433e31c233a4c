#pragma once

#include <GL/gl.h>

// Camera and face textures, shared by the drawing code and the input handlers,
// which receive no user pointer.
extern float g_PosX;
extern float g_PosY;
extern float g_PosZ;
extern float g_RotX;
extern float g_RotY;
extern float g_RotZ;
extern GLuint g_Textures[6];

// The face images, in the order of g_Textures: front, back, top, bottom, right, left.
extern const char* const kFaceFiles[6];

void InitScene(int argc, char** argv);
void OnWindowResize(int width, int height);
void DrawScene();
void ShutdownScene();

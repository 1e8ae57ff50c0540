#ifndef QVXRENDER_H
#define QVXRENDER_H
// libqvxrender: draws frames into a window of the host program with SDL2.
// Renderers are addressed by the key ("render-%d") that qvxrender_create_render
// writes into the caller's buffer. Functions return 1 for success, 0 for failure.
#include "qvx_colorspace.h"

// Size of the buffers that receive a key, a renderer name or the version.
#define QVXRENDER_TEXT_SIZE 20

// The host window: its size when the renderer is made and its native handle
// (an X11 Window id on Linux).
struct IWindow {
    int window_width;
    int window_height;
    void* window;
};

long qvxrender_init();
// Releases every renderer still registered; 1 when a module was shut down.
long qvxrender_uninit();
long qvxrender_get_version(char* version);
long qvxrender_get_render_count(long& count);
long qvxrender_get_render_name(long id, char* name);
long qvxrender_get_support_colorspace(long id, ColorSpaceType cs, long& supported);
// data of qvxrender_render holds one whole frame of the creation size in the
// layout of cs; len is its size in bytes and a shorter frame is refused.
long qvxrender_create_render(char* keyOut, long id, ColorSpaceType cs, int width, int height,
                             IWindow* window);
long qvxrender_render(char* key, unsigned char* data, int len);
long qvxrender_release_render(char* key);

#endif

#pragma once

// The recogniser's side of the text worker, a module the worker opens only for requests that
// recognise text: its library and everything that library pulls in (the network, TLS, image
// codecs) would otherwise be loaded by every PDF reading. Plain C so that the worker can look the
// functions up by name.
extern "C" {

// The module's file name beside the worker.
#define VF_RECOGNIZER_MODULE "vellfiles-recognizer.so"

// A recogniser for the language data in memory; null when it cannot start.
void* vfRecognizerStart(const char* data, int size, const char* language);
// Recognises an 8-bit RGB picture at 144 pixels to the inch and reports each line of text, in
// reading order, as UTF-8. False when recognition failed.
bool vfRecognizerLines(void* recognizer, const unsigned char* rgb, int width, int height, int bytesPerLine,
                       void (*line)(void* context, const char* utf8), void* context);

using VfRecognizerStart = decltype(&vfRecognizerStart);
using VfRecognizerLines = decltype(&vfRecognizerLines);
}

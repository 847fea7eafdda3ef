/*
 * Wraps Tesseract in two C functions: one starts an engine and hands it out as an opaque pointer,
 * the other runs it on one picture and passes each text line to a callback.
 */
#include "TextWorker/RecognizerModule.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

extern "C" {

__attribute__((visibility("default"))) void* vfRecognizerStart(const char* data, int size, const char* language)
{
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(data, size, language, tesseract::OEM_LSTM_ONLY, nullptr, 0, nullptr, nullptr, false, nullptr) != 0)
        return nullptr;
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api.release();
}

__attribute__((visibility("default"))) bool vfRecognizerLines(void* recognizer, const unsigned char* rgb, int width,
                                                               int height, int bytesPerLine,
                                                               void (*line)(void* context, const char* utf8),
                                                               void* context)
{
    auto* api = static_cast<tesseract::TessBaseAPI*>(recognizer);
    // Three bytes a pixel; rows may be padded, as when 5 pixels (15 bytes) take 16.
    api->SetImage(rgb, width, height, 3, bytesPerLine);
    // Tesseract wants this after SetImage.
    api->SetSourceResolution(144);
    if (api->Recognize(nullptr) != 0)
        return false;
    std::unique_ptr<tesseract::ResultIterator> lines(api->GetIterator());
    if (lines) {
        do {
            // Freed after each round, so the callback must copy what it keeps.
            std::unique_ptr<char[]> utf8(lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (utf8)
                line(context, utf8.get());
        } while (lines->Next(tesseract::RIL_TEXTLINE));
    }
    // Drops the picture and results but keeps the language data for the next call.
    api->Clear();
    return true;
}

}

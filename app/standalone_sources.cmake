# The library's sources that its unity batches leave out, relative to app/; included by the
# main build and by the fuzz build, which compiles the fuzzed files in the same batches.
# Folders of the modules the library loads on first use (built on their own).
set(KESTRO_APP_MODULE_FOLDERS "account/phone_numbers|platform/qr_codes|platform/media")
# Compiled on their own, so that the unity batches keep their members; the notification adapter
# alone sees the session bus headers.
set(KESTRO_APP_STANDALONE_SOURCES account/phone_numbers.cpp platform/qr_codes.cpp
    core/base/lazy_module.cpp platform/media_library.cpp ui_kit/bundled_font.cpp
    ui_kit/image_index.cpp platform/desktop_notifications.cpp)

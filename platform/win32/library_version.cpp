namespace win32 {

const char* libraryVersion() { return "0.1"; }

}  // namespace win32

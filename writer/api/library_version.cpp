namespace NorlWriter {

const char* libraryVersion() { return "0.1"; }

}  // namespace NorlWriter

namespace discfs {

const char* libraryVersion() { return "0.1"; }

}  // namespace discfs

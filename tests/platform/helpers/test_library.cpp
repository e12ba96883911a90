// A library for the loading tests: a self-registration entry point and one more export.
extern "C" int DllRegisterServer() { return 0; }
extern "C" int TestLibraryAnswer() { return 42; }

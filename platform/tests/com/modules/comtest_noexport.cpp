// A loadable module without DllGetClassObject.
extern "C" __attribute__((visibility("default"))) int comtestNoExport() { return 1; }

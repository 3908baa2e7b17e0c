/* A library named like the OpenCL loader that provides none of its calls:
 * put first on the library path, it makes a machine look as if it had no
 * usable OpenCL. */
int emulsa_not_opencl(void) { return 0; }

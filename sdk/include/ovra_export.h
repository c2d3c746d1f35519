/* Export macro of libOpticore's C interface. */
#ifndef OVRA_EXPORT_H
#define OVRA_EXPORT_H

#if defined(__GNUC__)
#define OVRA_API __attribute__((visibility("default")))
#else
#define OVRA_API
#endif

#endif

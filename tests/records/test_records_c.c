/* The records header compiled as C (the drivers' language): its layout
 * assertions run here too, and the sizes are handed to the C++ test. */
#include "OpticoreRecords.h"

unsigned long RecordsImageInfoSizeInC(void);
unsigned long RecordsFrameInfoSizeInC(void);
unsigned long RecordsGenCPSizeInC(void);

unsigned long RecordsImageInfoSizeInC(void)
{
    return sizeof(_ImageInfo);
}

unsigned long RecordsFrameInfoSizeInC(void)
{
    return sizeof(_U3VFrameInfo);
}

unsigned long RecordsGenCPSizeInC(void)
{
    return sizeof(_U3VGenCPRequest);
}

/* updater [-h][-g][-v vol]: the firmware updater. */
#include "updt/driver.h"

int main(int argc, char **argv)
{
	return UPDTMain(argc, argv);
}

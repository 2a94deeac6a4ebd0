/* State that the status functions share. */
#ifndef UPDATER_STATUS_STATUS_INTERNAL_H
#define UPDATER_STATUS_STATUS_INTERNAL_H

namespace updt::status
{

/* The step failures counted by UPDTStepError. */
extern int g_step_errors;

} // namespace updt::status

#endif

// The private messages a job posts to the window that started it.
#pragma once

namespace kivra {

inline constexpr unsigned WM_JOB_FINISHED = 0x501;       // the job is over; controls come back
inline constexpr unsigned WM_JOB_STATUS = 0x502;         // StatusLog and the counts changed
inline constexpr unsigned WM_JOB_EXIT = 0x503;           // close; wParam 1: start the new client
inline constexpr unsigned WM_JOB_FILE_PROGRESS = 0x504;  // the current file's progress changed

}  // namespace kivra

#pragma once
// Quick convert's state record. Launch batches, worker jobs and output reservations come with
// quick convert; until then the record is empty.
namespace vxl::quick {

struct QuickState {};

}  // namespace vxl::quick

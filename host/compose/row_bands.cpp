// Row bands on a worker pool: a few more bands than workers, so that a
// worker slowed by the rest of the machine leaves its share to the others.
#include <algorithm>

#include "host/compose/compose.h"

namespace {

constexpr int kBandsPerWorker = 3;

struct BandJob {
    int count;
    int bands;
    void* job;
    RowBands::Task task;
};

void RunBand(void* data, int32_t index) {
    const BandJob& band = *static_cast<const BandJob*>(data);
    const int first = static_cast<int>(static_cast<int64_t>(band.count) * index / band.bands);
    const int end = static_cast<int>(static_cast<int64_t>(band.count) * (index + 1) / band.bands);
    band.task(band.job, first, end);
}

}  // namespace

void RowBands::Run(int count, void* job, Task task) const {
    if (count <= 0) return;
    if (pool_ == nullptr || pool_->Workers() < 2) {
        task(job, 0, count);
        return;
    }
    BandJob band{count, std::min(count, kBandsPerWorker * pool_->Workers()), job, task};
    WorkerPool::Run(pool_, band.bands, &RunBand, &band);
}

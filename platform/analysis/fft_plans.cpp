// FFTW plans cached by size. The FFTW planner is not thread-safe: plans are
// made and destroyed under one mutex (and FFTW is told to guard its planner
// itself, since other copies of this layer in the plug-ins share it).
// Executing a plan is thread-safe; each thread transforms in buffers of its
// own, allocated by FFTW so that they have the alignment the plans expect.
#include "platform/analysis/fft_plans.h"

#include <fftw3.h>

#include <cstring>
#include <list>
#include <memory>
#include <mutex>

namespace analysis_detail {

namespace {

// Plans of at most this many sizes are kept; the least recently used goes.
constexpr std::size_t kMaxCachedPlans = 16;

std::mutex& planner_mutex()
{
    static std::mutex mutex;
    return mutex;
}

struct Plan {
    int size = 0;
    fftw_plan plan = nullptr;
    ~Plan()
    {
        std::lock_guard lock(planner_mutex());
        fftw_destroy_plan(plan);
    }
};

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

// The calling thread's input and output buffers, grown as needed.
struct ThreadBuffers {
    std::unique_ptr<double, FftwFree> input;
    std::unique_ptr<fftw_complex, FftwFree> output;
    std::size_t capacity = 0;

    void reserve(std::size_t n)
    {
        if (n <= capacity) return;
        capacity = 0;  // until both buffers are there
        input.reset(fftw_alloc_real(n));
        output.reset(fftw_alloc_complex(n / 2 + 1));
        if (!input || !output) throw std::bad_alloc();
        capacity = n;
    }
};

ThreadBuffers& thread_buffers()
{
    thread_local ThreadBuffers buffers;
    return buffers;
}

class PlanCache {
public:
    // The planner mutex must outlive the cache, whose plans lock it when
    // they go at exit: made first, it is destroyed last.
    PlanCache() { planner_mutex(); }

    std::shared_ptr<Plan> get(int n, double* in, fftw_complex* out)
    {
        std::shared_ptr<Plan> evicted;  // destroyed after the lock is released
        std::lock_guard lock(mutex_);
        for (auto it = plans_.begin(); it != plans_.end(); ++it) {
            if ((*it)->size == n) {
                plans_.splice(plans_.begin(), plans_, it);
                return plans_.front();
            }
        }
        auto plan = std::make_shared<Plan>();
        plan->size = n;
        {
            std::lock_guard planner(planner_mutex());
            make_planner_thread_safe();
            plan->plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
        }
        if (plan->plan == nullptr) throw std::bad_alloc();
        plans_.push_front(plan);
        if (plans_.size() > kMaxCachedPlans) {
            evicted = std::move(plans_.back());
            plans_.pop_back();
        }
        return plan;
    }

private:
    static void make_planner_thread_safe()
    {
        static bool done = false;
        if (!done) fftw_make_planner_thread_safe();
        done = true;
    }

    std::mutex mutex_;
    std::list<std::shared_ptr<Plan>> plans_;
};

PlanCache& plan_cache()
{
    static PlanCache cache;
    return cache;
}

}  // namespace

std::span<const std::complex<double>> real_transform(std::span<const double> samples)
{
    int n = static_cast<int>(samples.size());
    ThreadBuffers& buffers = thread_buffers();
    buffers.reserve(samples.size());
    std::shared_ptr<Plan> plan = plan_cache().get(n, buffers.input.get(), buffers.output.get());
    // A caller's array with the plan's alignment is transformed where it is
    // (the out-of-place real transform leaves its input alone).
    double* input = const_cast<double*>(samples.data());
    if (fftw_alignment_of(input) != fftw_alignment_of(buffers.input.get())) {
        std::memcpy(buffers.input.get(), samples.data(), samples.size_bytes());
        input = buffers.input.get();
    }
    fftw_execute_dft_r2c(plan->plan, input, buffers.output.get());
    return {reinterpret_cast<const std::complex<double>*>(buffers.output.get()),
            static_cast<std::size_t>(n / 2 + 1)};
}

}  // namespace analysis_detail

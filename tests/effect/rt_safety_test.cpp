// SPDX-License-Identifier: GPL-3.0-or-later
// The audio thread never allocates, frees or locks: every allocation and lock function is
// interposed in this program and counted on the thread that asks for counting, around each
// process() call, over every kind of block. The editor's reads on the UI thread (render and
// the parameter and meter loads) take no lock the audio thread could wait on.
//
// Interposing the allocator does not go together with the sanitizers' own allocators, nor
// with Windows: there the test skips itself (OMBREL_NO_INTERPOSE).
#include "editor_core.h"
#include "host/test_host.h"
#include "plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef OMBREL_NO_INTERPOSE

#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>

extern "C" {
// The allocator wrappers reach glibc through these names rather than through dlsym, because dlsym
// may itself allocate and would then re-enter the very wrapper that is asking for its target.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
}

namespace {

/** What the counting thread did while counting was on; other threads are never counted. */
struct Tally
{
	// Starts false in each thread, as thread-local storage begins zeroed; startCounting turns it
	// on for the calling thread alone.
	bool on;
	long allocations; // malloc, calloc, realloc, free, aligned forms, new and delete
	long locks;       // mutexes, read-write locks, spin locks, semaphores, condition waits
	// Points at a string literal, so recording it needs no allocation; null as long as both counts
	// are zero.
	const char* first; // the first function counted
};
// With the initial-exec model the variable sits at a fixed offset from the thread pointer. A
// dynamic model may allocate the storage on first access, which would call malloc from inside
// malloc. The type must stay trivial, since __thread allows no run-time constructor or destructor.
__thread Tally tally __attribute__ ((tls_model ("initial-exec")));

inline void countAllocation (const char* what)
{
	if (tally.on)
	{
		// The field is shared with countLock, so it keeps whichever function came first, of either
		// sort.
		if (!tally.first)
			tally.first = what;
		++tally.allocations;
	}
}

inline void countLock (const char* what)
{
	if (tally.on)
	{
		if (!tally.first)
			tally.first = what;
		++tally.locks;
	}
}

/** The next definition of a function, looked up before main (not while counting). */
template <typename Fn>
Fn next (const char* name)
{
	// RTLD_NEXT searches the objects after this program in the lookup order, which takes the
	// search past the wrapper of the same name. Calling the function by its plain name from its
	// wrapper would recurse without end.
	return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

using LockFn = int (*) (void*);
using SpinFn = int (*) (pthread_spinlock_t*);
using TimedFn = int (*) (void*, const struct timespec*);
using CondWaitFn = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedFn = int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);

// Each member initialiser runs one lookup, so building this object resolves every lock function at
// once. A name added here must exist in the C library, because the wrappers call through the
// pointers without checking them.
struct NextLocks
{
	// LockFn takes void*, so mutex, read-write lock and semaphore pointers all convert to it
	// without a cast.
	LockFn mutexLock = next<LockFn> ("pthread_mutex_lock");
	LockFn mutexTrylock = next<LockFn> ("pthread_mutex_trylock");
	TimedFn mutexTimedlock = next<TimedFn> ("pthread_mutex_timedlock");
	LockFn rdlock = next<LockFn> ("pthread_rwlock_rdlock");
	LockFn wrlock = next<LockFn> ("pthread_rwlock_wrlock");
	LockFn tryrdlock = next<LockFn> ("pthread_rwlock_tryrdlock");
	LockFn trywrlock = next<LockFn> ("pthread_rwlock_trywrlock");
	// pthread_spinlock_t is a volatile int in glibc, and a pointer to it does not convert to
	// void*, hence the separate SpinFn.
	SpinFn spinLock = next<SpinFn> ("pthread_spin_lock");
	SpinFn spinTrylock = next<SpinFn> ("pthread_spin_trylock");
	LockFn semWait = next<LockFn> ("sem_wait");
	LockFn semTrywait = next<LockFn> ("sem_trywait");
	TimedFn semTimedwait = next<TimedFn> ("sem_timedwait");
	CondWaitFn condWait = next<CondWaitFn> ("pthread_cond_wait");
	CondTimedFn condTimedwait = next<CondTimedFn> ("pthread_cond_timedwait");
};

const NextLocks& nextLocks ()
{
	// A local static is built on the first call, so a lock taken by another static initialiser
	// ahead of nextLocksReady still finds the pointers set.
	static const NextLocks locks; // first used before main, by the test's own set-up
	return locks;
}

// The comma expression calls nextLocks for its effect and yields true. Without it the lookups
// could run inside the first lock that a counted block takes, and be charged to that block.
const bool nextLocksReady = (nextLocks (), true);

} // namespace

extern "C" {

void* malloc (size_t size)
{
	// Counting comes before the request is passed on, so a failed one counts too.
	countAllocation ("malloc");
	return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
	countAllocation ("calloc");
	return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
	// One call is one count, whether the block grows in place or moves.
	countAllocation ("realloc");
	return __libc_realloc (p, size);
}

void free (void* p)
{
	// Freeing null does nothing in the allocator, so it is no offence and stays uncounted.
	if (p)
		countAllocation ("free");
	__libc_free (p);
}

void* aligned_alloc (size_t alignment, size_t size)
{
	countAllocation ("aligned_alloc");
	return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
	countAllocation ("memalign");
	return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
	countAllocation ("posix_memalign");
	void* p = __libc_memalign (alignment, size);
	// The failure is reported by the return value, and *out keeps what it held before.
	if (!p)
		return 12; // ENOMEM
	*out = p;
	return 0;
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
	countLock ("pthread_mutex_lock");
	return nextLocks ().mutexLock (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
	// The try forms never wait, yet they count like the blocking ones: the rule tested is that the
	// audio thread touches no lock at all.
	countLock ("pthread_mutex_trylock");
	return nextLocks ().mutexTrylock (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t)
{
	countLock ("pthread_mutex_timedlock");
	return nextLocks ().mutexTimedlock (m, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
	countLock ("pthread_rwlock_rdlock");
	return nextLocks ().rdlock (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
	countLock ("pthread_rwlock_wrlock");
	return nextLocks ().wrlock (l);
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* l)
{
	countLock ("pthread_rwlock_tryrdlock");
	return nextLocks ().tryrdlock (l);
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* l)
{
	countLock ("pthread_rwlock_trywrlock");
	return nextLocks ().trywrlock (l);
}

int pthread_spin_lock (pthread_spinlock_t* l)
{
	countLock ("pthread_spin_lock");
	return nextLocks ().spinLock (l);
}

int pthread_spin_trylock (pthread_spinlock_t* l)
{
	countLock ("pthread_spin_trylock");
	return nextLocks ().spinTrylock (l);
}

int sem_wait (sem_t* s)
{
	countLock ("sem_wait");
	return nextLocks ().semWait (s);
}

int sem_trywait (sem_t* s)
{
	countLock ("sem_trywait");
	return nextLocks ().semTrywait (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
	countLock ("sem_timedwait");
	return nextLocks ().semTimedwait (s, t);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
	countLock ("pthread_cond_wait");
	return nextLocks ().condWait (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
	countLock ("pthread_cond_timedwait");
	return nextLocks ().condTimedwait (c, m, t);
}

} // extern "C"

// Every replaceable form of operator new and delete.
namespace {
// Calls __libc_malloc and not malloc, so that one new counts once and under its own name instead
// of a second time as malloc.
void* newBlock (size_t size, const char* what)
{
	countAllocation (what);
	// A new of zero bytes must still give a non-null pointer, while malloc (0) may return null and
	// would be taken for a failure here.
	void* p = __libc_malloc (size ? size : 1);
	if (!p)
		throw std::bad_alloc ();
	return p;
}
// Memory from __libc_memalign is released by __libc_free like any other, which lets deleteBlock
// serve the aligned forms as well.
void* newAligned (size_t size, std::align_val_t alignment, const char* what)
{
	countAllocation (what);
	void* p = __libc_memalign (static_cast<size_t> (alignment), size ? size : 1);
	if (!p)
		throw std::bad_alloc ();
	return p;
}
// Deleting null is legal and frees nothing, so it is not counted, as in free.
void deleteBlock (void* p, const char* what)
{
	if (p)
		countAllocation (what);
	__libc_free (p);
}
} // namespace

void* operator new (size_t n) { return newBlock (n, "operator new"); }
void* operator new[] (size_t n) { return newBlock (n, "operator new[]"); }
// The nothrow forms count and allocate by themselves: newBlock would throw on failure, and an
// exception leaving a noexcept function ends the program. They hand the null back instead.
void* operator new (size_t n, const std::nothrow_t&) noexcept { countAllocation ("operator new(nothrow)"); return __libc_malloc (n ? n : 1); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { countAllocation ("operator new[](nothrow)"); return __libc_malloc (n ? n : 1); }
void* operator new (size_t n, std::align_val_t a) { return newAligned (n, a, "operator new(align)"); }
void* operator new[] (size_t n, std::align_val_t a) { return newAligned (n, a, "operator new[](align)"); }
void* operator new (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { countAllocation ("operator new(align, nothrow)"); return __libc_memalign (static_cast<size_t> (a), n ? n : 1); }
void* operator new[] (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { countAllocation ("operator new[](align, nothrow)"); return __libc_memalign (static_cast<size_t> (a), n ? n : 1); }
// The delete forms drop the size, alignment and nothrow arguments, as __libc_free needs only the
// pointer; the name passed on tells which form was called.
void operator delete (void* p) noexcept { deleteBlock (p, "operator delete"); }
void operator delete[] (void* p) noexcept { deleteBlock (p, "operator delete[]"); }
void operator delete (void* p, size_t) noexcept { deleteBlock (p, "operator delete(size)"); }
void operator delete[] (void* p, size_t) noexcept { deleteBlock (p, "operator delete[](size)"); }
void operator delete (void* p, const std::nothrow_t&) noexcept { deleteBlock (p, "operator delete(nothrow)"); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { deleteBlock (p, "operator delete[](nothrow)"); }
void operator delete (void* p, std::align_val_t) noexcept { deleteBlock (p, "operator delete(align)"); }
void operator delete[] (void* p, std::align_val_t) noexcept { deleteBlock (p, "operator delete[](align)"); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { deleteBlock (p, "operator delete(size, align)"); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { deleteBlock (p, "operator delete[](size, align)"); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteBlock (p, "operator delete(align, nothrow)"); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteBlock (p, "operator delete[](align, nothrow)"); }

namespace {

// Replaces the whole tally, so counts and first name left from an earlier stretch on this thread
// are cleared.
void startCounting () { tally = Tally {true, 0, 0, nullptr}; }
Tally stopCounting ()
{
	// Counting ends before the copy is made, so whatever the caller then does with the result,
	// building strings included, is not counted.
	tally.on = false;
	return tally;
}

} // namespace

#endif // OMBREL_NO_INTERPOSE

using namespace OmbrelTest;

namespace {

/** One prepared block of a kind, with everything the audio thread reads made beforehand. */
struct Prepared
{
	// Held by pointer so that the Block& returned by add stays valid when the vector grows and
	// moves its elements.
	std::unique_ptr<Block> block;
	std::string name;
	float* nullChannels32[2] = {nullptr, nullptr};
	double* nullChannels64[2] = {nullptr, nullptr};
};

/** Every kind of block: sizes, sample sizes, channel counts, sidechains, parameter changes. */
std::vector<Prepared> everyKindOfBlock ()
{
	using namespace Ombrel;
	const double nan = std::nan ("");
	const double inf = std::numeric_limits<double>::infinity ();
	std::vector<Prepared> kinds;
	// Fills the input with a sine, shifted by one radian per channel so that left and right
	// differ, and returns the block for the caller to adjust. The name is what a failure prints.
	auto add = [&kinds] (std::string name, int n, int channels, bool is64, int side) -> Block& {
		Prepared p;
		p.block = std::make_unique<Block> (n, channels, is64, side);
		p.name = std::move (name);
		for (int c = 0; c < channels; ++c)
			for (int j = 0; j < n; ++j)
				p.block->setIn (c, j, 0.5 * std::sin (0.01 * j + c));
		for (int c = 0; c < side; ++c)
			for (int j = 0; j < n; ++j)
				p.block->setSide (c, j, j % 3 ? 0.3 : -0.3);
		kinds.push_back (std::move (p));
		return *kinds.back ().block;
	};
	// Each of the four combinations of sample size and channel count adds 21 blocks, 84 in all.
	// They run in this order on one plugin, so the parameter values one block sets are still there
	// when the next begins.
	for (bool is64 : {false, true})
		for (int channels : {1, 2})
		{
			const std::string tag = std::string (is64 ? "64" : "32") + (channels == 2 ? " stereo" : " mono");
			add ("plain " + tag, 512, channels, is64, 0);
			add ("one sample " + tag, 1, channels, is64, 0);
			add ("long " + tag, 4096, channels, is64, 0);
			add ("gain glide " + tag, 700, channels, is64, 0).changes.set (kGain, {0.3});
			Block& glide = add ("slow glide " + tag, 333, channels, is64, 0);
			glide.changes.set (kGlide, {0.6});
			glide.changes.set (kGain, {0.9});
			Block& all = add ("everything changes " + tag, 257, channels, is64, 0);
			for (int id = 0; id < kNumParams; ++id)
				all.changes.set (static_cast<ParamID> (id), {0.2, 0.7});
			// Values and IDs a host should not send: NaN, infinity, a negative value and an ID
			// that belongs to no parameter. The claim here is only that handling them costs no
			// allocation or lock.
			Block& odd = add ("odd changes " + tag, 64, channels, is64, 0);
			odd.changes.set (kPan, {nan});
			odd.changes.set (kWidth, {inf});
			odd.changes.set (kMono, {-3.0});
			odd.changes.set (42, {0.5});
			odd.changes.set (kDuckRelease, {});
			// back () is meant to be the queue made for kDuckRelease just above, so these lines
			// must follow it directly. Both offsets, -7 and 2 to the power 30, lie outside the 64
			// samples of the block.
			odd.changes.queues.back ().add (-7, 0.1);
			odd.changes.queues.back ().add (1 << 30, 0.8);
			add ("ducking, stereo sidechain " + tag, 512, channels, is64, 2).changes.set (kDuckAmount, {1.0});
			add ("ducking, mono sidechain " + tag, 300, channels, is64, 1).changes.set (kDuckThreshold, {0.2});
			Block& bad = add ("ducking, non-finite sidechain " + tag, 128, channels, is64, 2);
			bad.setSide (0, 5, inf);
			bad.setSide (1, 9, nan);
			// Input 1 is the sidechain bus; a count of one hides it from the plugin although its
			// buffers exist.
			add ("sidechain off " + tag, 256, channels, is64, 2).data.numInputs = 1;
			{
				Block& none = add ("sidechain null array " + tag, 256, channels, is64, 2);
				// The 32-bit and 64-bit channel pointers share a union in the VST3 bus structure,
				// so this one assignment clears the pointer for either sample size.
				none.data.inputs[1].channelBuffers32 = nullptr;
			}
			{
				Block& nulls = add ("sidechain null channels " + tag, 256, channels, is64, 2);
				Prepared& p = kinds.back ();
				if (is64)
					nulls.data.inputs[1].channelBuffers64 = p.nullChannels64;
				else
					nulls.data.inputs[1].channelBuffers32 = p.nullChannels32;
			}
			// This block and the next two belong together: switching on, a whole block without
			// changes while on, and switching off again. Reordering them would lose the steady
			// bypassed case.
			add ("bypass on " + tag, 480, channels, is64, 2).changes.set (kBypass, {1.0});
			add ("bypassed " + tag, 480, channels, is64, 2);
			add ("bypass off " + tag, 480, channels, is64, 2).changes.set (kBypass, {0.0});
			add ("swap and invert " + tag, 200, channels, is64, 0).changes.set (kSwap, {1.0});
			add ("in place " + tag, 300, channels, is64, 0).makeInPlace ();
			// A block of zero samples that still carries a change, as hosts send to flush
			// parameters.
			add ("no samples, changes " + tag, 0, channels, is64, 0).changes.set (kGain, {0.8});
			add ("gain to silence " + tag, 2048, channels, is64, 0).changes.set (kGain, {0.0});
			// Starts from the silence the previous block leaves, so the gain has to travel the
			// whole way back up to 5/6.
			add ("back to 0 dB " + tag, 2048, channels, is64, 0).changes.set (kGain, {5.0 / 6});
		}
	return kinds;
}

} // namespace

TEST (RealTime, ProcessNeitherAllocatesNorLocksOnTheAudioThread)
{
#ifdef OMBREL_NO_INTERPOSE
	GTEST_SKIP () << "allocation and lock functions cannot be interposed in this build "
	                 "(sanitizer allocator or Windows); the release build runs this test";
#else
	PluginHolder plugin (48000.0, false);
	std::vector<Prepared> kinds = everyKindOfBlock ();

	// The UI thread meanwhile edits, saves and restores, as a host does.
	std::atomic<bool> stop {false};
	std::thread ui ([&] {
		double v = 0;
		while (!stop.load ())
		{
			// Sweeps the width in steps of 0.013 and starts again at 0 once a value has passed 1.
			v = v > 1 ? 0 : v + 0.013;
			plugin->setParamNormalized (Ombrel::kWidth, v);
			auto stream = owned (new MemoryStream ());
			plugin->getState (stream);
			// Writing left the stream position at the end; without the rewind setState would find
			// nothing to read.
			stream->seek (0, IBStream::kIBSeekSet, nullptr);
			plugin->setState (stream);
		}
	});

	struct Offence
	{
		std::string kind;
		Tally tally;
	};
	std::vector<Offence> offences;
	// Four rounds of 84 blocks give at most 336 entries, and 672 are reserved, so the list never
	// regrows on the audio thread.
	offences.reserve (kinds.size () * 8);
	// Passes the plugin between two threads: true lets the audio thread run a round, false lets
	// the main thread reconfigure. Each side writes only the value that hands the turn to the
	// other.
	std::atomic<bool> audioTurn {true};
	std::atomic<bool> done {false};

	std::thread audio ([&] {
		for (int round = 0; round < 4; ++round)
		{
			while (!audioTurn.load ())
				std::this_thread::yield ();
			for (Prepared& p : kinds)
			{
				// The counted stretch holds the process call and nothing else. Copying the block's
				// name into an Offence may allocate, which is why that happens after counting has
				// stopped.
				startCounting ();
				plugin->process (p.block->data);
				const Tally t = stopCounting ();
				if (t.allocations || t.locks)
					offences.push_back ({p.name, t});
			}
			audioTurn.store (false);
		}
		done.store (true);
	});

	// Between rounds, never during a block: deactivation, a new set-up, activation.
	const double rates[] = {44100, 96000, 48000};
	// Three reconfigurations fall between the four audio rounds: 44100 Hz with 32-bit samples,
	// 96000 Hz with 64-bit and 48000 Hz with 32-bit. The limit of 4096 samples equals the longest
	// block prepared.
	for (int round = 0; round < 3; ++round)
	{
		while (audioTurn.load ())
			std::this_thread::yield ();
		// VST3 allows setupProcessing only while the component is inactive, so the order of these
		// calls is fixed.
		plugin->setActive (false);
		ProcessSetup setup {kRealtime, round % 2 ? kSample64 : kSample32, 4096, rates[round]};
		plugin->setupProcessing (setup);
		plugin->setActive (true);
		audioTurn.store (true);
	}
	// The audio thread is joined first, so the UI thread keeps editing through the last round;
	// after that the offences can be read without synchronisation.
	audio.join ();
	stop.store (true);
	ui.join ();

	EXPECT_TRUE (done.load ());
	for (const Offence& o : offences)
		ADD_FAILURE () << o.kind << ": " << o.tally.allocations << " allocations, " << o.tally.locks
		               << " locks; the first was " << o.tally.first;
#endif
}

TEST (RealTime, EditorReadsTakeNoLockWhileAudioRuns)
{
	// An atomic that is not lock-free takes a hidden lock on each load. These checks are made at
	// compile time, so they also hold for builds in which the rest of the test is skipped.
	static_assert (std::atomic<double>::is_always_lock_free, "parameter values must be lock-free");
	static_assert (std::atomic<float>::is_always_lock_free, "meter readouts must be lock-free");
#ifdef OMBREL_NO_INTERPOSE
	GTEST_SKIP () << "lock functions cannot be interposed in this build (sanitizer or Windows)";
#else
	PluginHolder plugin (48000.0, false);
	std::atomic<bool> stop {false};
	std::thread audio ([&] {
		Block block (256, 2, false, 2);
		block.fillIn (0.7);
		block.fillSide (0.5);
		block.changes.set (Ombrel::kDuckAmount, {0.8});
		long n = 0;
		while (!stop.load ())
		{
			// Overwrites the value of the existing point, running through 0.00 to 0.99 and round
			// again, so that each block brings a new duck amount. It relies on the set call above
			// having made queue 0 with one point.
			block.changes.queues[0].points[0].second = (n++ % 100) / 100.0;
			plugin->process (block.data);
		}
	});

	// The UI thread: frames of the face, and the loads the view makes between them.
	Ombrel::EditorCore core (plugin.plugin);
	Ombrel::Canvas canvas;
	canvas.width = 560;
	canvas.height = 346;
	// One entry per pixel, 193760 in all; the size must follow width and height if those change.
	canvas.pixels.assign (560 * 346, 0u);
	std::vector<Ombrel::TextCmd> texts;
	long locks = 0;
	const char* first = nullptr;
	double sum = 0;
	for (int frame = 0; frame < 30; ++frame)
	{
		startCounting ();
		core.render (canvas, texts);
		for (int id = 0; id < Ombrel::kNumParams; ++id)
			sum += core.get (id);
		// Adding the loads into sum gives them a use, and the check for a finite sum below also
		// catches a NaN in a parameter or meter.
		sum += plugin->meterL.load () + plugin->meterR.load () + plugin->duckMeter.load ();
		const Tally t = stopCounting ();
		// Allocations are tallied as well but not judged: rendering on the UI thread may allocate.
		locks += t.locks;
		if (!first && t.locks)
			first = t.first;
	}
	stop.store (true);
	audio.join ();
	// Shows that render produced output, so that a count of zero does not come from frames that
	// did nothing.
	EXPECT_FALSE (texts.empty ());
	EXPECT_TRUE (std::isfinite (sum));
	EXPECT_EQ (locks, 0) << "the first lock taken: " << (first ? first : "");
#endif
}

#ifndef OMBREL_NO_INTERPOSE
TEST (RealTime, TheCountingSeesWhatItMustSee)
{
	// The interposition works in this program: an allocation and a lock are seen.
	pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
	startCounting ();
	// Four calls at the least: new for the vector object, new for its 100 ints, and a delete for
	// each. The lower bound leaves room for library builds that allocate more.
	auto* p = new std::vector<int> (100);
	delete p;
	pthread_mutex_lock (&mutex);
	// Unlocking has no wrapper, so the pair adds exactly one lock.
	pthread_mutex_unlock (&mutex);
	const Tally t = stopCounting ();
	EXPECT_GE (t.allocations, 4);
	EXPECT_EQ (t.locks, 1);

	// And only on the counting thread: another thread's allocations are not counted.
	std::atomic<int> stage {0};
	std::thread other ([&stage] {
		while (stage.load () == 0)
		{
		}
		delete new int (3);
		stage.store (2);
	});
	// Creating and joining a thread may allocate on this thread, so both stay outside the counted
	// stretch.
	startCounting ();
	stage.store (1);
	while (stage.load () != 2)
	{
	}
	const Tally none = stopCounting ();
	other.join ();
	EXPECT_EQ (none.allocations + none.locks, 0) << none.first;
}
#endif

#if defined(OMBREL_LV2_DSP_MODULE) && !defined(OMBREL_NO_INTERPOSE)
#include <lv2/core/lv2.h>

TEST (RealTime, Lv2RunNeitherAllocatesNorLocks)
{
	// The LV2 binary as a host loads it; its calls reach the functions counted here.
	void* module = dlopen (OMBREL_LV2_DSP_MODULE, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE (module, nullptr) << dlerror ();
	// RTLD_NOW resolved the module's functions at load time, so no symbol lookup is left to happen
	// within a counted run.
	const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (module, "lv2_descriptor"));
	ASSERT_NE (entry, nullptr);
	const LV2_Descriptor* d = entry (0);
	// LV2 feature lists end with a null pointer, so this one offers no features.
	const LV2_Feature* none[] = {nullptr};
	LV2_Handle h = d->instantiate (d, 48000.0, "", none);
	ASSERT_NE (h, nullptr);

	constexpr int kMax = 4096;
	std::vector<std::vector<float>> audio (6, std::vector<float> (kMax));
	for (int j = 0; j < kMax; ++j)
		audio[0][j] = audio[1][j] = audio[2][j] = static_cast<float> (0.5 * std::sin (0.01 * j));
	// Ports 0 to 5 carry audio and control p is port 6 + p, so controls[11] is port 17. A
	// connected port is read through its address, which is why writing to the array later needs no
	// new connection.
	float controls[15] = {0, 1, 0, 100, 0, 0, 0, 0, 0, -20, -30, 336.8f, 0, 0, 0};
	for (uint32_t p = 0; p < 15; ++p)
		d->connect_port (h, 6 + p, &controls[p]);

	// Blocks of every length, ports changing between them (in range, beyond it, NaN), the
	// sidechain connected, one channel of it, or none, and buffers in place.
	struct Run
	{
		uint32_t n;
		int port;    // control index to change, or -1
		float value;
		int side;    // sidechain channels connected
		bool inPlace;
	};
	const float nan = std::nanf ("");
	const Run runs[] = {
	    {1, -1, 0, 0, false},      {64, 0, -6, 2, false},     {512, 0, 1e9f, 1, false},
	    {4096, 2, nan, 2, true},   {0, 3, 150, 0, false},      {333, 1, 0, 2, false},
	    {4096, 8, 4000, 0, true},  {7, 9, -40, 2, false},      {1, 11, INFINITY, 1, false},
	};
	std::string offences;
	for (int round = 0; round < 3; ++round)
	{
		d->activate (h); // the first run after it seats the smoothers: counted too
		// Values written to controls are not put back, so later runs and rounds start from the odd
		// ones too, such as the NaN in control 2.
		for (const Run& r : runs)
		{
			if (r.port >= 0)
				controls[r.port] = r.value;
			d->connect_port (h, 0, audio[0].data ());
			d->connect_port (h, 1, audio[1].data ());
			d->connect_port (h, 2, r.side >= 1 ? audio[2].data () : nullptr);
			d->connect_port (h, 3, r.side >= 2 ? audio[2].data () : nullptr);
			// An in-place run overwrites the input buffers, so the runs after it process its
			// result and not the original sine.
			d->connect_port (h, 4, r.inPlace ? audio[0].data () : audio[4].data ());
			d->connect_port (h, 5, r.inPlace ? audio[1].data () : audio[5].data ());
			startCounting ();
			d->run (h, r.n);
			const Tally t = stopCounting ();
			if (t.allocations || t.locks)
				offences += "run(" + std::to_string (r.n) + "): " + std::to_string (t.allocations) +
				            " allocations, " + std::to_string (t.locks) + " locks, the first " + t.first + "\n";
		}
		d->deactivate (h);
	}
	d->cleanup (h);
	EXPECT_TRUE (offences.empty ()) << offences;
}
#endif

#if defined(OMBREL_DUCK_CYCLE) && !defined(OMBREL_NO_INTERPOSE)
#include "duck_cycle.h"
#include "duck_props.h"

#include <spa/param/props.h>
#include <spa/pod/builder.h>

#include <atomic>
#include <thread>

TEST (RealTime, DuckCycleNeitherAllocatesNorLocks)
{
	// ombrel-duck's process callback hands the ports' buffers to one DuckCycle::run: every
	// kind of cycle it can see, counted.
	std::unique_ptr<Ombrel::EmbeddedEffect> effect (Ombrel::EmbeddedEffect::create (48000, 8192));
	ASSERT_NE (effect, nullptr);
	effect->plugin ().setParamNormalized (Ombrel::kDuckAmount, 0.5);
	effect->activate ();
	Ombrel::DuckCycle cycle (*effect);

	// Three full pieces and a remainder of five samples, so the longest cycle also ends on a
	// partial piece. The buffers have this length, which bounds every n in the table below.
	constexpr uint32_t kMax = 3 * Ombrel::DuckCycle::kChunk + 5; // longer than one piece
	std::vector<std::vector<float>> audio (6, std::vector<float> (kMax));
	for (uint32_t j = 0; j < kMax; ++j)
	{
		audio[0][j] = audio[1][j] = static_cast<float> (0.25 * std::sin (0.01 * j));
		audio[2][j] = audio[3][j] = static_cast<float> (0.5 * std::sin (0.003 * j));
	}
	struct Run
	{
		uint32_t n;
		int music; // channels linked
		int mic;
		int out;
	};
	const Run runs[] = {
	    {1024, 2, 2, 2}, {256, 2, 1, 2}, {2048, 2, 0, 2}, {kMax, 2, 2, 2},
	    {128, 0, 2, 2},  {64, 2, 2, 0},  {0, 2, 2, 2},    {8192, 1, 1, 1},
	};
	std::string offences;
	for (const Run& r : runs)
	{
		// A channel that is not linked is passed as a null pointer; a count of 1 gives the left
		// pointer and a null right one.
		const float* music[2] = {r.music >= 1 ? audio[0].data () : nullptr, r.music >= 2 ? audio[1].data () : nullptr};
		const float* mic[2] = {r.mic >= 1 ? audio[2].data () : nullptr, r.mic >= 2 ? audio[3].data () : nullptr};
		float* out[2] = {r.out >= 1 ? audio[4].data () : nullptr, r.out >= 2 ? audio[5].data () : nullptr};
		startCounting ();
		cycle.run (music, mic, out, r.n);
		const Tally t = stopCounting ();
		if (t.allocations || t.locks)
			offences += "run(" + std::to_string (r.n) + "): " + std::to_string (t.allocations) + " allocations, " +
			            std::to_string (t.locks) + " locks, the first " + t.first + "\n";
	}
	// The status line's reading, from another thread in the program, takes no lock either.
	startCounting ();
	cycle.takeReadings ();
	const Tally t = stopCounting ();
	EXPECT_EQ (t.allocations + t.locks, 0) << t.first;
	EXPECT_TRUE (offences.empty ()) << offences;
}

TEST (RealTime, DuckCycleTakesLiveSettingsWithoutLocks)
{
	// ombrel-duck's main loop applies a client's Props (pw-cli set-param, the window) while
	// the data thread runs cycles: the values cross as the effect's own changes do, and the
	// cycles neither allocate nor lock while they arrive.
	std::unique_ptr<Ombrel::EmbeddedEffect> effect (Ombrel::EmbeddedEffect::create (48000, 8192));
	ASSERT_NE (effect, nullptr);
	effect->activate ();
	Ombrel::DuckCycle cycle (*effect);
	Ombrel::Plugin& plugin = effect->plugin ();

	std::atomic<bool> done {false};
	std::thread mainLoop ([&] {
		for (int i = 0; i < 400; ++i)
		{
			// SPA pods are laid out on 8-byte boundaries, so the buffer needs that alignment. It
			// lives on the stack for one pass, and props points into it.
			alignas (8) uint8_t buffer[1024];
			spa_pod_builder b = SPA_POD_BUILDER_INIT (buffer, sizeof buffer);
			spa_pod_frame object, list;
			spa_pod_builder_push_object (&b, &object, SPA_TYPE_OBJECT_Props, SPA_PARAM_Props);
			spa_pod_builder_prop (&b, SPA_PROP_params, 0);
			spa_pod_builder_push_struct (&b, &list);
			spa_pod_builder_string (&b, "Duck Amount");
			// The duck amount runs from 0 to -39 and the gain from 0 to -19, both in whole dB,
			// each value following its name in the struct.
			spa_pod_builder_float (&b, static_cast<float> (-(i % 40)));
			spa_pod_builder_string (&b, "Gain");
			spa_pod_builder_float (&b, static_cast<float> (-(i % 20)));
			// Frames close in the reverse order of opening; popping the object last yields the
			// finished pod.
			spa_pod_builder_pop (&b, &list);
			const auto* props = static_cast<const spa_pod*> (spa_pod_builder_pop (&b, &object));
			std::vector<Ombrel::ParamChange> changes;
			std::string error;
			if (Ombrel::readProps (plugin, props, changes, error))
				for (const Ombrel::ParamChange& c : changes)
					plugin.setParamNormalized (static_cast<Steinberg::Vst::ParamID> (c.id), c.normalized);
			std::this_thread::yield ();
		}
		done = true;
	});

	std::vector<float> music (512, 0.25f), mic (512, 0.5f), outL (512), outR (512);
	const float* in[2] = {music.data (), music.data ()};
	const float* side[2] = {mic.data (), mic.data ()};
	float* out[2] = {outL.data (), outR.data ()};
	Tally total {};
	int cycles = 0;
	// Goes on until the settings have all been sent and at least ten cycles have run, so a main
	// loop that finishes early still leaves cycles to count.
	while (!done || cycles < 10)
	{
		startCounting ();
		cycle.run (in, side, out, 512);
		const Tally t = stopCounting ();
		// Only the first offending cycle gives its name, while the counts add up over all of them.
		if ((t.allocations || t.locks) && !total.first)
			total.first = t.first;
		total.allocations += t.allocations;
		total.locks += t.locks;
		++cycles;
	}
	mainLoop.join ();
	EXPECT_EQ (total.allocations + total.locks, 0)
	    << "in " << cycles << " cycles, the first " << (total.first ? total.first : "");
	// The last values set are the ones the effect runs with.
	EXPECT_NEAR (Ombrel::duckAmountDb (plugin.paramValues[Ombrel::kDuckAmount].load ()), -(399 % 40), 1e-6);
	EXPECT_NEAR (Ombrel::gainDb (plugin.paramValues[Ombrel::kGain].load ()), -(399 % 20), 1e-6);
}
#endif

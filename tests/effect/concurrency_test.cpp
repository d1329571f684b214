// SPDX-License-Identifier: GPL-3.0-or-later
// The audio thread and the UI thread on one effect at the same time. Under
// ThreadSanitizer this shows that the shared fields are the only shared state.
#include "host/test_host.h"

#include "plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace OmbrelTest;

// The main thread plays the UI for two seconds while a second thread processes blocks without
// pause.
TEST (Concurrency, ProcessWhileTheUiThreadEditsSavesAndRestores)
{
	PluginHolder plugin (48000.0, false);
	std::atomic<bool> stop {false};
	std::atomic<long> blocks {0};
	// The audio thread only records a bad sample here; the expectation is checked after the join.
	std::atomic<bool> finite {true};

	std::thread audio ([&] {
		Block block (128, 2, false, 2);
		block.fillIn (0.5);
		block.fillSide (0.3);
		long n = 0;
		while (!stop.load ())
		{
			block.changes.clear ();
			// Pan is thus written from both sides, by automation here and by the UI loop below.
			if (n % 3 == 0)
				block.changes.set (Ombrel::kPan, {(n % 100) / 100.0});
			plugin->process (block.data);
			for (int j = 0; j < 128; ++j)
				if (!std::isfinite (block.out (0, j)) || !std::isfinite (block.out (1, j)))
					finite.store (false);
			++n;
			blocks.store (n);
		}
	});

	const auto until = std::chrono::steady_clock::now () + std::chrono::seconds (2);
	long rounds = 0;
	while (std::chrono::steady_clock::now () < until)
	{
		// Sweeps each parameter over 0 to 1 with both ends included, as 9 / 9 is 1.
		for (int id = 0; id < 12; ++id)
			plugin->setParamNormalized (static_cast<ParamID> (id), ((rounds + id) % 10) / 9.0);
		auto stream = owned (new MemoryStream ());
		EXPECT_EQ (plugin->getState (stream), kResultOk);
		// Saving leaves the position at the end, so without the rewind setState would find nothing
		// to read.
		stream->seek (0, IBStream::kIBSeekSet, nullptr);
		EXPECT_EQ (plugin->setState (stream), kResultOk);
		(void)plugin->meterL.load ();
		(void)plugin->duckMeter.load ();
		++rounds;
	}
	stop.store (true);
	audio.join ();
	EXPECT_GT (blocks.load (), 10);
	EXPECT_GT (rounds, 10);
	EXPECT_TRUE (finite.load ());
}

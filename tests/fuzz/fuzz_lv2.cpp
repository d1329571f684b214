// SPDX-License-Identifier: GPL-3.0-or-later
// A byte stream plays an LV2 host to the DSP side: any sample rate, any value in any control
// port (outputs included, as a careless host may write them), ports connected, disconnected
// and reconnected (sidechain absent, one channel or both, buffers in place), run() with any
// length up to the buffers' size, zero included, and activation toggled between runs. After
// every run: the parameter values lie in [0, 1]; with finite input no larger than 1e30 every
// output sample is finite and no subnormal; the readouts are finite and in their ranges.
#include "fuzz_support.h"

#include "lv2_ports.h"
#include "lv2_processor.h"
#include "plugin.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using OmbrelFuzz::Bytes;
namespace Lv2 = Ombrel::Lv2;

namespace {

constexpr uint32_t kMaxRun = 4096;

/** A port value: mostly from the table of special values, sometimes raw float bits. */
float portValue (Bytes& bytes)
{
	if (bytes.u8 () < 200)
		return static_cast<float> (bytes.interesting () * (bytes.flag () ? 20000.0 : 1.0) - (bytes.flag () ? 60 : 0));
	const uint32_t bits = bytes.u32 ();
	float v;
	std::memcpy (&v, &bits, sizeof v);
	return v;
}

struct Host
{
	std::vector<float> audio[6]; // in_l, in_r, sc_l, sc_r, out_l, out_r
	float controls[Lv2::kNumPorts] = {};
	bool active = false;

	Host ()
	{
		for (auto& channel : audio)
			channel.assign (kMaxRun, 0.0f);
		for (uint32_t p = Lv2::kFirstControl; p < Lv2::kNumPorts; ++p)
			controls[p] = Lv2::kPorts[p].defaultValue;
	}

	void connectAll (Lv2::Processor& dsp)
	{
		for (uint32_t p = 0; p < Lv2::kNumPorts; ++p)
			dsp.connect (p, p < Lv2::kFirstControl ? audio[p].data () : &controls[p]);
	}

	void fill (Bytes& bytes, std::vector<float>& channel)
	{
		const uint8_t kind = bytes.u8 () % 3;
		const double level = bytes.interesting ();
		for (uint32_t j = 0; j < kMaxRun; ++j)
			channel[j] = static_cast<float> (kind == 0 ? level : kind == 1 ? level * std::sin (0.01 * j)
			                                                              : (j % 16 ? 0.25 : bytes.interesting ()));
	}
};

void checkRun (const Lv2::Processor& dsp, const Host& host, const float* const* ports, uint32_t n)
{
	for (int id = 0; id < Ombrel::kNumParams; ++id)
	{
		const double v = dsp.plugin ().paramValues[id].load ();
		OMBREL_FUZZ_CHECK (v >= 0.0 && v <= 1.0);
	}
	bool moderate = true; // finite and no larger than 1e30
	for (int c = 0; c < 2; ++c)
		for (uint32_t j = 0; j < n && ports[c]; ++j)
			moderate = moderate && std::fabs (ports[c][j]) <= 1e30f;
	if (moderate && ports[0] && ports[1] && ports[4] && ports[5])
		for (int c = 4; c < 6; ++c)
			for (uint32_t j = 0; j < n; ++j)
			{
				OMBREL_FUZZ_CHECK (std::isfinite (ports[c][j]));
				OMBREL_FUZZ_CHECK (std::fpclassify (ports[c][j]) != FP_SUBNORMAL);
			}
	const float levelL = host.controls[Lv2::kLevelL], levelR = host.controls[Lv2::kLevelR];
	const float ducking = host.controls[Lv2::kDucking];
	if (n > 0 && moderate && ports[0] && ports[1] && ports[4] && ports[5])
	{
		OMBREL_FUZZ_CHECK (std::isfinite (levelL) && levelL >= -60.0f);
		OMBREL_FUZZ_CHECK (std::isfinite (levelR) && levelR >= -60.0f);
		OMBREL_FUZZ_CHECK (ducking >= -40.0f && ducking <= 0.0f);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
	static const double kRates[] = {44100, 48000, 96000, 192000, 22050, 8000, 1, 1e7};
	Bytes bytes (data, size);
	const uint8_t pick = bytes.u8 ();
	const double rate = pick < 200 ? kRates[pick % 8] : std::fabs (bytes.interesting ()) + 1;
	std::unique_ptr<Lv2::Processor> dsp (Lv2::Processor::create (rate, bytes.u16 () % 8192));
	OMBREL_FUZZ_CHECK (dsp != nullptr);
	auto host = std::make_unique<Host> ();
	host->connectAll (*dsp);
	float* ports[6] = {};
	for (int c = 0; c < 6; ++c)
		ports[c] = host->audio[c].data ();

	int steps = 0;
	while (!bytes.empty () && steps++ < 64)
	{
		switch (bytes.u8 () % 6)
		{
			case 0:
			case 1:
				host->controls[Lv2::kFirstControl + bytes.u8 () % (Lv2::kNumPorts - Lv2::kFirstControl)] =
				    portValue (bytes);
				break;
			case 2:
			{
				// Audio ports (re)connected: sidechain none, one or both; in place or not;
				// a control input disconnected now and then.
				const uint8_t layout = bytes.u8 ();
				const bool inPlace = layout & 1;
				ports[2] = layout & 2 ? host->audio[2].data () : nullptr;
				ports[3] = layout & 4 ? host->audio[3].data () : nullptr;
				ports[4] = inPlace ? host->audio[0].data () : host->audio[4].data ();
				ports[5] = inPlace ? host->audio[1].data () : host->audio[5].data ();
				for (int c = 0; c < 6; ++c)
					dsp->connect (static_cast<uint32_t> (c), ports[c]);
				if (layout & 8)
					dsp->connect (Lv2::kFirstControl + bytes.u8 () % Ombrel::kNumParams, nullptr);
				if (layout & 16)
				{
					// Everything connected afresh, as a host that reconnects every run.
					host->connectAll (*dsp);
					for (int c = 0; c < 6; ++c)
						ports[c] = host->audio[c].data ();
				}
				break;
			}
			case 3:
				host->fill (bytes, host->audio[bytes.u8 () % 4]);
				break;
			case 4:
				if (host->active)
					dsp->deactivate ();
				else
					dsp->activate ();
				host->active = !host->active;
				break;
			case 5:
			{
				if (!host->active)
				{
					dsp->activate ();
					host->active = true;
				}
				const uint8_t lengthPick = bytes.u8 ();
				const uint32_t n = lengthPick < 64 ? lengthPick % 4 : lengthPick < 200 ? bytes.u16 () % (kMaxRun + 1) : kMaxRun;
				dsp->run (n);
				checkRun (*dsp, *host, ports, n);
				break;
			}
		}
	}
	if (host->active)
		dsp->deactivate ();
	return 0;
}

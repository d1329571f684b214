// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness as ITU-R BS.1770-4 / EBU R128 define it, measured by libebur128: integrated
// loudness (LUFS), loudness range (LU), true peak (dBTP, over every channel) and, on
// request, the short-term loudness (3 s) at any point.
//
// The static gain of --loudness: the one that brings the integrated loudness to a target,
// held back where the true peak would pass a ceiling (no limiter: nothing distorts).
#pragma once

#include <memory>


namespace Ombrel {

class LoudnessMeter
{
public:
	/** What is measured besides the integrated loudness (the true peak costs the most:
	    4× oversampling). */
	struct What
	{
		bool range = true;
		bool truePeak = true;
		bool shortTerm = false;
	};
	LoudnessMeter (int channels, int sampleRate, What what);
	~LoudnessMeter ();
	LoudnessMeter (const LoudnessMeter&) = delete;
	LoudnessMeter& operator= (const LoudnessMeter&) = delete;

	/** Adds interleaved frames. */
	void add (const float* frames, int count);
	void add (const double* frames, int count);

	/** Whether enough was measured for an integrated loudness: at least one 400 ms block
	    above the absolute gate (-70 LUFS). */
	bool measured () const;
	/** Integrated loudness in LUFS; -inf when nothing could be measured. */
	double integrated () const;
	/** Loudness range in LU; 0 below 3 s. */
	double range () const;
	/** True peak in dBTP over every channel (4× oversampled), -inf for silence. */
	double truePeak () const;
	/** The loudness of the last 3 s in LUFS; -inf while silent. */
	double shortTerm () const;

private:
	void* state; // ebur128_state, kept out of this header
	int channels;
};

/** The gain of --loudness, in dB. */
struct LoudnessGain
{
	double gainDb = 0.0;
	double shortfallDb = 0.0; // how far the result stays under the target (ceiling reached)
};

/** The gain that brings integratedLufs to targetLufs, held where truePeakDbtp plus it
    would pass ceilingDbtp. */
LoudnessGain loudnessGain (double integratedLufs, double truePeakDbtp, double targetLufs, double ceilingDbtp);

} // namespace Ombrel

// What the acquisition thread saw of the devices' streams in the last run.
#pragma once

// Whether the last run read the module of `row` up to where its stream
// stood as the input ended: a crate module that streams its frames
// (FamilyStreamsWhatCame) and delivered, in a run whose input ended on a
// Stop or its plan rather than a fault. Such modules' records end
// together, so a record shorter than the others' lacks samples of its
// start or its end. Read once the thread has ended.
bool ReadToInputEnd(int row);

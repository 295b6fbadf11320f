#pragma once

class TCLICKTRACK;
class TTRACK;

// Replaces the control track's tempo objects by one per tempo change of the clicks.
void CreateTempoTrack(TCLICKTRACK* clickTrack, TTRACK* control);

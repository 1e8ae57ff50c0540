/*
 * Keeps the symbol names, pointer types, pointer members and slot addresses of the image binding
 * in step by generating them all from the same lists. A user passes a macro taking one name, which
 * is applied to each entry in turn; X(Clone) thus yields "yktClone", funyktClone and fyktClone.
 * The lists put nothing between entries, so the passed macro must supply its own comma or
 * semicolon. A new entry also needs a ykt function declared for the helper header, which takes the
 * pointer type from it.
 */
#pragma once
// Entry names of the image library that the capture SDK binds, as X-macro
// lists in binding order. ZV_IMAGE_NAMES_A comes before the unbound text
// enhancement slot, ZV_IMAGE_NAMES_B after it. No includes: the list is also
// used by code that defines the entries with other signatures.

#define ZV_IMAGE_NAMES_A(X) \
    X(GetVersion) \
    X(LoadImage) \
    X(Clone) \
    X(CopyToRect) \
    X(CreateImageFromArray) \
    X(ReleaseImage) \
    X(ReleaseImage1) \
    X(ShowImage) \
    X(SaveImage) \
    X(DrawLine) \
    X(DrawLineOnImageBuffer) \
    X(DrawRectR) \
    X(GrayStyle) \
    X(Threshold) \
    X(AdaptiveThreshold) \
    X(AdaptiveThreshold2) \
    X(BernsenThreshold) \
    X(AdaptiveThresholdEx) \
    X(OptimalThreshold) \
    X(GradientAdaptiveThreshold) \
    X(HistAdaptiveThreshold) \
    X(DetectRect) \
    X(DetectRect_scanner) \
    X(DetectRect1) \
    X(DetectRect2) \
    X(DetectRectMulti) \
    X(DetectRectMultiForScanner) \
    X(DetectRectMultiForScannerBeta) \
    X(DetectBlankPage) \
    X(LuminanceContrast) \
    X(ImgAdjust) \
    X(PSEffect) \
    X(PSEffectEx2) \
    X(Noise) \
    X(RemoveNoise) \
    X(DeScreen) \
    X(GamaCorrection) \
    X(Unsharp) \
    X(BackGroundSmooth) \
    X(ImageStretch) \
    X(AdjustLevelAuto) \
    X(AdjustLevelAutoVesk) \
    X(ColorBlance) \
    X(ColorEnhance) \
    X(ColorDropout) \
    X(PunchHold) \
    X(FillBorder) \
    X(AdjustSkew) \
    X(Inverse) \
    X(Resize) \
    X(RotateImage) \
    X(RotateImageKeepSize) \
    X(RotateImageLeft) \
    X(MergerImage) \
    X(MergerImage_A4) \
    X(Cut) \
    X(CutR) \
    X(CutR2) \
    X(Flip) \
    X(MakeBorder) \
    X(RGB24Style) \
    X(GetImageData) \
    X(GetWidthStep) \
    X(GetKImageMemType) \
    X(BookStretch_Getlandamarks) \
    X(BookStretch_Getlandamarks_double) \
    X(BookStretch_landamarksStretch_left) \
    X(BookStretch_landamarksStretch_right) \
    X(BookStretch_landamarksStretch_double) \
    X(BookStretch_CurveShow_double) \
    X(BookStretch_landamarksStretch) \
    X(BookStretch_CurveShow) \
    X(BookStretch_FingerRemoval) \
    X(BookStretch_Enhance) \
    X(BookStretch_inpaint) \
    X(RemoveRED) \
    X(DocumentEnhance) \
    X(BillDocumentEnhance) \
    X(BrightBalance) \
    X(Enhancement3In1) \
    X(Halftone) \
    X(WaterMark1) \
    X(WaterMark2) \
    X(WaterMark) \
    X(Image_WaterMark) \
    X(Compare) \
    X(Compare1)

// The class expands the two lists on either side of fyktTextEnhancement, so moving a name shifts
// its pointer members and code using the class must be rebuilt with it.
#define ZV_IMAGE_NAMES_B(X) \
    X(RmoveDust) \
    X(ShadowHighlight) \
    X(CurvesAdjustment) \
    X(Fingerprintinversion) \
    X(PictureClassification) \
    X(PictureClassification_text) \
    X(Face_detection) \
    X(Create)

// The 87 names above and these 8 make the 95 that the loader's static_assert expects; adding or
// removing one means changing that number too.
#define ZV_IMAGE_BOUND_NAMES(X) ZV_IMAGE_NAMES_A(X) ZV_IMAGE_NAMES_B(X)

#pragma once
// Tone curves: control points on a 256 x 256 grid, interpolated by a
// natural cubic spline into a 256-entry table; a set of four curves (all
// channels, red, green, blue) maps the first three channels of a picture.
#include <vector>

#include <opencv2/core.hpp>

namespace cv {

class Curve {
public:
    Curve();
    Curve(const Curve& other);
    Curve& operator=(const Curve& other);
    virtual ~Curve();

    Scalar curveColor;
    Scalar backgroundColor;
    int pickTolerance;
    bool dragging;
    std::vector<Point> controlPoints;            // ascending x, each in 0..255
    std::vector<Point>::iterator activePoint;    // dragged point, or end()

    void reSet();
    // First point within pickTolerance of x (and of y), else end().
    std::vector<Point>::iterator find(int x);
    std::vector<Point>::iterator find(int x, int y);
    // The point near x, or (x, y) inserted in x order.
    std::vector<Point>::iterator add(int x, int y);
    // 256 values (not rounded); 0 done, 1 unusable points.
    int calcCurve(double* table);
    void draw(Mat& canvas, double* table);

    // Editor input in canvas coordinates (y grows downwards).
    void mouseDown(int x, int y);
    bool mouseMove(int x, int y);
    void mouseUp(int x, int y);

    void clearPoints();
    bool addPoint(const Point& p);
    bool deletePoint(const Point& p);
    bool movePoint(const Point& p, int x, int y);

private:
    int activeIndex() const;
    void setActive(int index);
};

class Curves {
public:
    Curves();
    Curves(const Curves& other);
    Curves& operator=(const Curves& other);
    virtual ~Curves();

    Curve allCurve;
    Curve redCurve;
    Curve greenCurve;
    Curve blueCurve;
    Curve* activeCurve;

    void reSet();
    void draw(Mat& canvas, double* table);
    void mouseDown(int x, int y);
    bool mouseMove(int x, int y);
    void mouseUp(int x, int y);

    // Rows blue, green, red; each entry passed through the all-channel curve.
    void createColorTables(unsigned char tables[3][256]);
    // 0 done; -1 for an empty source, fewer than three channels, a depth
    // other than 8 bits or a mask that is not 8-bit single-channel of the
    // source's size.
    int adjust(InputArray src, OutputArray dst, InputArray mask);
};

// Dashed line from p1 to p2: dashes of `dash` pixels, gaps of `gap`.
void dot_line(Mat& picture, const Point& p1, const Point& p2, const Scalar color, int thickness, int lineType,
              int dash, int gap);

}  // namespace cv

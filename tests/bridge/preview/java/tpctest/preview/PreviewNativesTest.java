package tpctest.preview;

import com.trv.print.zephra.ImageBoxInfo;
import com.trv.print.zephra.PDLComposer;
import com.trv.print.zephra.pagedata.FileImageData;
import com.trv.print.zephra.pagedata.PageSet;
import com.trv.print.zephra.pagedata.PrintedPage;
import com.trv.print.zephra.printoptionattribute.MediaInfo;

import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.imageio.ImageIO;

import tpctest.Jobs;
import tpctest.RecordingMonitor;
import tpctest.RecordingOutputStream;

/**
 * The preview natives as a host's print preview calls them. Runs in a process of its own, so
 * the first checks see the library before any media size was set. Exits with 1 when a check
 * fails.
 */
public class PreviewNativesTest {
    private static final List<String> failures = new ArrayList<>();

    private static void check(String what, boolean ok) {
        if (!ok) {
            failures.add(what);
        }
    }

    private static void checkEq(String what, double expected, double actual) {
        check(what + ": expected " + expected + ", got " + actual, expected == actual);
    }

    private static void checkNear(String what, double expected, double actual) {
        check(what + ": expected " + expected + ", got " + actual,
              Math.abs(expected - actual) <= 1e-9 * Math.max(1.0, Math.abs(expected)));
    }

    private static void checkFrames(PDLComposer c, String what, double[][] frames, boolean rotated) {
        checkEq(what + " count", frames.length, c.getFrameCnt());
        for (int n = 0; n < frames.length; ++n) {
            checkEq(what + " x of " + n, frames[n][0], c.getFramePosX(n));
            checkEq(what + " y of " + n, frames[n][1], c.getFramePosY(n));
            check(what + " rotation of " + n, c.getFrameRotate(n) == rotated);
        }
        checkEq(what + " x past the end", -1.0, c.getFramePosX(frames.length));
        checkEq(what + " y of -1", -1.0, c.getFramePosY(-1));
        check(what + " rotation past the end", !c.getFrameRotate(frames.length));
    }

    private static void beforeAnyMedia(PDLComposer c) {
        checkEq("count", -1, c.getFrameCnt());
        checkEq("width", -1.0, c.getFrameWidth());
        checkEq("height", -1.0, c.getFrameHeight());
        checkEq("x", -1.0, c.getFramePosX(0));
        checkEq("y", -1.0, c.getFramePosY(0));
        check("rotation without a layout is false", !c.getFrameRotate(0));
        check("setNup without media", !c.setNup(2, 50, false));
        check("setFrameSize without media", !c.setFrameSize(100, 100, 0));
        check("setRSPSize without media", !c.setRSPSize(9, 300, 400));
        checkEq("tiles across", -1, c.getRSPFrameCntX());
        checkEq("tiles down", -1, c.getRSPFrameCntY());
        checkEq("tile width", -1.0, c.getRSPFrameWidth());
        checkEq("tile height", -1.0, c.getRSPFrameHeight());
        checkEq("tiled width", -1.0, c.getRSPMediaWidth());
        checkEq("tiled height", -1.0, c.getRSPMediaHeight());
    }

    private static void layouts(PDLComposer c) {
        // A4 at 300 dpi with 50-dot margins.
        c.setMediaSize(2480, 3507, 50, 50, 50, 50);
        check("2-up", c.setNup(2, 50, false));
        checkEq("2-up width", 1653.5, c.getFrameWidth());
        checkEq("2-up height", 2380, c.getFrameHeight());
        checkFrames(c, "2-up", new double[][] {{50, 50}, {50, 1803.5}}, true);

        check("4-up up and right", c.setNup(4, 50, true));
        checkFrames(c, "4-up up and right",
                    new double[][] {{50, 1803.5}, {50, 50}, {1290, 1803.5}, {1290, 50}}, false);
        // Turned frames in the order the reader of the printed sheet sees them, holding it with
        // its pictures upright: 1 2 3 / 4 5 6 once turned anticlockwise.
        check("6-up", c.setNup(6, 50, false));
        checkFrames(c, "6-up", new double[][] {{1290, 50}, {1290, 1219}, {1290, 2388}, {50, 50}, {50, 1219}, {50, 2388}},
                    true);
        check("3-up", !c.setNup(3, 50, false));
        checkEq("3-up keeps 6-up", 6, c.getFrameCnt());
        check("4-up up and right again", c.setNup(4, 50, true));

        check("fixed frames", c.setFrameSize(1200, 1800, 0));
        checkFrames(c, "fixed frames", new double[][] {{340, 276.75}, {340, 2030.25}}, true);
        check("frames of no size", !c.setFrameSize(0, 1800, 0));

        // A new sheet forgets the layout.
        c.setMediaSize(2480, 3507, 50, 50, 50, 50);
        checkEq("count after a new sheet", -1, c.getFrameCnt());
        check("rotation after a new sheet", !c.getFrameRotate(0));

        check("real size", c.setRSPSize(9, 300, 400));
        checkEq("tiles across", 2, c.getRSPFrameCntX());
        checkEq("tiles down", 2, c.getRSPFrameCntY());
        checkEq("tiled width", 2480, c.getRSPMediaWidth());
        checkEq("tiled height", 3507, c.getRSPMediaHeight());
        checkNear("tile width", 744000.0 / 420, c.getRSPFrameWidth());
        checkNear("tile height", 1402800.0 / 594, c.getRSPFrameHeight());
        check("negative real size", !c.setRSPSize(9, -300, 400));
        checkEq("tiles after a refused size", 2, c.getRSPFrameCntX());

        // A sheet without a size holds no layout.
        c.setMediaSize(Double.NaN, 3507, 50, 50, 50, 50);
        check("2-up on no sheet", !c.setNup(2, 50, false));
        checkEq("count on no sheet", -1, c.getFrameCnt());
    }

    // Pages of a PDF file: its page objects.
    private static int pdfPages(byte[] pdf) {
        Matcher m = Pattern.compile("/Type\\s*/Page(?![a-zA-Z])").matcher(new String(pdf, StandardCharsets.ISO_8859_1));
        int pages = 0;
        while (m.find()) {
            ++pages;
        }
        return pages;
    }

    // The preview's real-size tiles for A4, its margins and a picture's size in mm are the pages
    // that a PDF job of that picture at its real size prints.
    private static void realSizeAsPrinted(PDLComposer c) throws Exception {
        int[][] cases = {
            // left, top, right, bottom margin; width and height in mm and in pixels; tiles across, down
            {50, 50, 50, 50, 210, 297, 210, 297, 2, 2},
            {0, 0, 0, 0, 190, 270, 190, 270, 1, 1},
            {200, 300, 10, 10, 190, 270, 190, 270, 2, 2},
            {10, 1000, 1300, 0, 300, 400, 300, 400, 4, 2},
        };
        for (int[] k : cases) {
            String what = "real size " + k[4] + " x " + k[5] + " mm, margins " + k[0] + "/" + k[1] + "/" + k[2] + "/"
                + k[3];
            c.setMediaSize(2480, 3507, k[0], k[1], k[2], k[3]);
            check(what + ": size taken", c.setRSPSize(9, k[4], k[5]));
            checkEq(what + ": tiles across", k[8], c.getRSPFrameCntX());
            checkEq(what + ": tiles down", k[9], c.getRSPFrameCntY());

            File picture = File.createTempFile("tpc-preview-poster", ".png");
            picture.deleteOnExit();
            ImageIO.write(new BufferedImage(k[6], k[7], BufferedImage.TYPE_INT_RGB), "png", picture);
            FileImageData image = new FileImageData(picture.getPath());
            image.setRealSize(k[4], k[5]);
            RecordingOutputStream out = new RecordingOutputStream();
            RecordingMonitor monitor = new RecordingMonitor();
            int result = c.generatePDLData(Jobs.options(7).add(new MediaInfo(9, 1, 2480, 3507, k[0], k[1], k[2], k[3])),
                                           new PageSet().add(new PrintedPage().add(image)), out, monitor);
            check(what + ": printed, " + monitor.text(), result == 1);
            checkEq(what + ": printed pages", c.getRSPFrameCntX() * c.getRSPFrameCntY(), pdfPages(out.data()));
        }
    }

    private static ImageBoxInfo box(int width, int height, int channel, int colorMode) {
        ImageBoxInfo info = new ImageBoxInfo(width, height, channel, colorMode);
        info.m_nSx = info.m_nSy = info.m_nEx = info.m_nEy = -7;
        return info;
    }

    private static void checkBox(String what, ImageBoxInfo info, int sx, int sy, int ex, int ey) {
        check(what + ": box " + info.m_nSx + "," + info.m_nSy + " - " + info.m_nEx + "," + info.m_nEy,
              info.m_nSx == sx && info.m_nSy == sy && info.m_nEx == ex && info.m_nEy == ey);
    }

    private static void imageBoxes(PDLComposer c) {
        byte[] white = new byte[400 * 300 * 3];
        Arrays.fill(white, (byte) 255);
        ImageBoxInfo info = box(400, 300, 3, 1);
        c.getImageBoxInfo(info, white);
        checkBox("white", info, 0, 0, 399, 299);

        // A dark photo in the middle of white paper.
        byte[] photo = white.clone();
        for (int y = 80; y <= 219; ++y) {
            Arrays.fill(photo, (y * 400 + 100) * 3, (y * 400 + 300) * 3, (byte) 0);
        }
        info = box(400, 300, 3, 1);
        c.getImageBoxInfo(info, photo);
        check("photo box " + info.m_nSx + "," + info.m_nSy + " - " + info.m_nEx + "," + info.m_nEy,
              info.m_nSx <= 100 && info.m_nSx >= 95 && info.m_nSy <= 80 && info.m_nSy >= 75
                  && info.m_nEx >= 299 && info.m_nEx <= 304 && info.m_nEy >= 219 && info.m_nEy <= 224);

        // Arrays that do not hold the image: nothing is written.
        Object[][] refused = {
            {box(400, 300, 3, 1), Arrays.copyOf(white, white.length - 1)},
            {box(400, 300, 3, 1), new byte[0]},
            {box(400, 300, 3, 1), null},
            {box(400, 300, 2, 1), white},
            {box(400, 300, 0, 0), white},
            {box(2, 300, 1, 0), white},
            {box(400, -3, 1, 0), white},
            {box(65536, 65536, 4, 1), white},
            {box(Integer.MAX_VALUE, Integer.MAX_VALUE, Integer.MAX_VALUE, 1), white},
        };
        for (Object[] r : refused) {
            ImageBoxInfo i = (ImageBoxInfo) r[0];
            c.getImageBoxInfo(i, (byte[]) r[1]);
            checkBox("refused " + i.m_nImageWidth + "x" + i.m_nImageHeight + "x" + i.m_nChannel
                         + (r[1] == null ? " null" : " in " + ((byte[]) r[1]).length),
                     i, -7, -7, -7, -7);
        }
        c.getImageBoxInfo(null, white);
        c.getImageBoxInfo(new Object(), white);
        c.makePhotoImageFile(null);
        c.makePhotoImageFile(info);
    }

    // Threads that replace and question the calculator at once never see a freed one.
    private static void concurrentHosts(PDLComposer c) throws InterruptedException {
        Thread[] threads = new Thread[4];
        boolean[] bad = new boolean[threads.length];
        for (int t = 0; t < threads.length; ++t) {
            final int id = t;
            threads[t] = new Thread(() -> {
                for (int i = 0; i < 2000; ++i) {
                    c.setMediaSize(2480, 3507, 50, 50, 50, 50);
                    c.setNup(id % 2 == 0 ? 2 : 4, 50, false);
                    double x = c.getFramePosX(1);
                    int count = c.getFrameCnt();
                    if (!(x == -1.0 || x == 50 || x == 1290) || count < -1 || count > 4) {
                        bad[id] = true;
                    }
                }
            });
            threads[t].start();
        }
        for (Thread thread : threads) {
            thread.join();
        }
        for (boolean b : bad) {
            check("concurrent answers", !b);
        }
    }

    public static void main(String[] args) throws Exception {
        PDLComposer.load();
        PDLComposer c = new PDLComposer();
        beforeAnyMedia(c);
        layouts(c);
        realSizeAsPrinted(c);
        imageBoxes(c);
        concurrentHosts(c);
        for (String f : failures) {
            System.err.println("FAILED: " + f);
        }
        System.exit(failures.isEmpty() ? 0 : 1);
    }
}

package com.trv.print.zephra.tool;

import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import javax.imageio.ImageIO;

/** The command-line host writes the whole job into its file, and fails when it cannot. */
public final class PrintFilesOutputTest {
    private PrintFilesOutputTest() {
    }

    public static void main(String[] args) throws IOException {
        File dir = Files.createTempDirectory("tpc-cli").toFile();
        File picture = new File(dir, "picture.png");
        BufferedImage image = new BufferedImage(900, 600, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = image.createGraphics();
        g.setColor(Color.ORANGE);
        g.fillRect(0, 0, 900, 600);
        g.setColor(Color.BLUE);
        g.fillOval(200, 100, 500, 400);
        g.dispose();
        ImageIO.write(image, "png", picture);

        int failures = 0;
        for (String pdl : new String[] {"pcl6", "pdf"}) {
            File out = new File(dir, "job." + pdl);
            int rc = PrintFiles.run(new String[] {"--pdl", pdl, "--temp", dir.getPath(), "--out",
                out.getPath(), picture.getPath()});
            byte[] bytes = Files.readAllBytes(out.toPath());
            // A whole job: PCL XL ends with the universal exit, PDF with its end-of-file mark.
            byte[] tail = pdl.equals("pdf") ? "%%EOF".getBytes() : "\u001b%-12345X".getBytes();
            String end = new String(bytes, Math.max(0, bytes.length - 16), Math.min(16, bytes.length),
                java.nio.charset.StandardCharsets.ISO_8859_1);
            if (rc != 0 || bytes.length < 1000 || !end.contains(new String(tail))) {
                System.err.println("FAIL " + pdl + ": rc " + rc + ", " + bytes.length + " bytes");
                failures++;
            }
            int full = PrintFiles.run(new String[] {"--pdl", pdl, "--temp", dir.getPath(), "--out",
                "/dev/full", picture.getPath()});
            if (full != 2) {
                System.err.println("FAIL " + pdl + " on a full disk: rc " + full);
                failures++;
            }
        }
        for (File f : dir.listFiles()) {
            f.delete();
        }
        dir.delete();
        System.exit(failures == 0 ? 0 : 1);
    }
}

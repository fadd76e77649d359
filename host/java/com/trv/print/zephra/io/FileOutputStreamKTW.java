package com.trv.print.zephra.io;

import java.io.BufferedOutputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.UncheckedIOException;

/**
 * Writes the composed bytes to a file through a buffer. The bytes reach the file at the latest
 * when the stream is closed; a close that could not write them throws, so the job fails.
 */
public class FileOutputStreamKTW implements IKTWOutputStream {
    private static final int BUFFER_SIZE = 1 << 20;

    private final String path;
    private OutputStream out;
    private long written;
    private boolean failed;

    public FileOutputStreamKTW(String path) {
        this.path = path;
    }

    public long bytesWritten() {
        return written;
    }

    /** True once a write or the close could not put its bytes into the file. */
    public boolean failed() {
        return failed;
    }

    @Override
    public boolean open() {
        if (out != null) {
            return true;
        }
        try {
            out = new BufferedOutputStream(new FileOutputStream(path), BUFFER_SIZE);
            return true;
        } catch (IOException e) {
            failed = true;
            return false;
        }
    }

    @Override
    public boolean write(byte[] data, int length) {
        if (out == null || data == null || length < 0 || length > data.length) {
            return false;
        }
        try {
            out.write(data, 0, length);
            written += length;
            return true;
        } catch (IOException e) {
            failed = true;
            return false;
        }
    }

    @Override
    public boolean isConnect() {
        return out != null;
    }

    @Override
    public boolean close() {
        if (out == null) {
            return true;
        }
        try {
            out.close();
            return true;
        } catch (IOException e) {
            failed = true;
            throw new UncheckedIOException("could not write " + path, e);
        } finally {
            out = null;
        }
    }
}

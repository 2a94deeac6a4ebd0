#!/usr/bin/perl
# Reference rotor scrambler of the classic crypt command, written apart from
# the product code so that a test can compare the two.
#   str_crypt_ref.pl PASSPHRASE SALT HEX-INPUT  ->  HEX-OUTPUT
use strict;
use warnings;
use integer;

my ($phrase, $salt, $hex) = @ARGV;
my @key = map { ord } split //, substr(crypt($phrase, $salt), 0, 12);
push @key, 0;

sub wrap { return $_[0] & 0xFFFFFFFF }

my $seed = 123;
$seed = wrap($seed * $key[$_] + $_) for 0 .. 12;
my @t1 = (0 .. 255);
my @t2 = (0) x 256;
my @t3 = (0) x 256;
for my $i (0 .. 255) {
	$seed = wrap(5 * $seed + $key[$i % 13]);
	my $signed = $seed >= 2147483648 ? $seed - 4294967296 : $seed;
	my $random = $signed % 65521;    # under 'use integer': sign of the dividend
	my $k = 255 - $i;
	my $ic = ($random & 255) % ($k + 1);
	@t1[$k, $ic] = @t1[$ic, $k];
	next if $t3[$k] != 0;
	$ic = ((wrap($random) >> 8) & 255) % $k;
	$ic = ($ic + 1) % $k while $t3[$ic] != 0;
	$t3[$k] = $ic;
	$t3[$ic] = $k;
}
$t2[$t1[$_]] = $_ for 0 .. 255;

my ($n1, $n2) = (0, 0);
my @out;
for my $c (map { hex } unpack '(A2)*', $hex) {
	push @out, ($t2[($t3[($t1[($c + $n1) & 255] + $n2) & 255] - $n2) & 255] - $n1) & 255;
	if (++$n1 == 256) {
		$n1 = 0;
		$n2 = ($n2 + 1) & 255;
	}
}
print join('', map { sprintf '%02X', $_ } @out), "\n";
